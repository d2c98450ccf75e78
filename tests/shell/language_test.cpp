#include "shell/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvi;

TEST(Language, TheFirstLocaleVariableSetDecides) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const Language zh = Language::Chinese, en = Language::English;
    const Case cases[] = {
        {nullptr, nullptr, nullptr, en}, // nothing set: the C locale
        {nullptr, nullptr, "zh_CN.UTF-8", zh},
        {nullptr, nullptr, "zh_TW.UTF-8", zh},
        {nullptr, nullptr, "zh", zh},
        {nullptr, nullptr, "zh.UTF-8", zh},
        {nullptr, nullptr, "zh_HK@stroke", zh},
        {nullptr, nullptr, "en_GB.UTF-8", en},
        {nullptr, nullptr, "de_DE.UTF-8", en},
        {nullptr, nullptr, "C.UTF-8", en},
        {nullptr, nullptr, "zu_ZA.UTF-8", en}, // Zulu, not Chinese
        {nullptr, nullptr, "zhx", en},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", zh},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", en},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", zh}, // an empty variable counts as unset
        {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", en},
        {"zh_SG.UTF-8", "en_US.UTF-8", "en_US.UTF-8", zh},
        {"", "", "", en},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
}

TEST(Language, TheSettingOverridesTheLocale) {
    struct Case {
        const wchar_t* setting;
        std::optional<Language> parsed;
    };
    const Case cases[] = {
        {L"zh", Language::Chinese}, {L"en", Language::English}, {L" EN ", Language::English},
        {L"Zh", Language::Chinese}, {L"", std::nullopt},        {L"auto", std::nullopt},
        {L"e", std::nullopt},       {L"eng", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLanguageSetting(c.setting), c.parsed) << c.setting;

    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(ChooseLanguage(L""), Language::Chinese);
    EXPECT_EQ(ChooseLanguage(L"en"), Language::English);
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(ChooseLanguage(L"unknown"), Language::English);
    EXPECT_EQ(ChooseLanguage(L"zh"), Language::Chinese);
    ::unsetenv("LC_ALL");
}
