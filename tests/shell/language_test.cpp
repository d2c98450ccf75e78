/*
 * Checks how the program picks its language, from the setting first and the locale variables after
 * it, and that its texts are complete and correctly filled in for both languages. The choice is
 * tested in pure functions where possible; ChooseLanguage reads the real environment, and the
 * formatting functions follow a language held for the whole process. Tests that touch this shared
 * state therefore clean up after themselves.
 */
#include "shell/language.h"
#include "shell/user_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>

using namespace korvi;

TEST(Language, TheFirstLocaleVariableSetDecides) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const Language zh = Language::Chinese, en = Language::English;
    // The order is LC_ALL, LC_MESSAGES, LANG, and the first that is not empty settles it, even
    // when it names neither language: "C" in LC_ALL gives English although both others say zh_CN.
    // The language code must be exactly zh, ended by the end of the text, "_", "." or "@", so
    // "zhx" is not Chinese.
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
    // Case and outer blanks do not matter, but the code must be whole. No value means that the
    // locale decides.
    const Case cases[] = {
        {L"zh", Language::Chinese}, {L"en", Language::English}, {L" EN ", Language::English},
        {L"Zh", Language::Chinese}, {L"", std::nullopt},        {L"auto", std::nullopt},
        {L"e", std::nullopt},       {L"eng", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLanguageSetting(c.setting), c.parsed) << c.setting;

    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // LC_ALL outranks the other variables, so the result does not depend on the LANG of the
    // machine running the test.
    EXPECT_EQ(ChooseLanguage(L""), Language::Chinese);
    EXPECT_EQ(ChooseLanguage(L"en"), Language::English);
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    // An unknown setting is no error; it falls through to the locale, here en_US.
    EXPECT_EQ(ChooseLanguage(L"unknown"), Language::English);
    EXPECT_EQ(ChooseLanguage(L"zh"), Language::Chinese);
    ::unsetenv("LC_ALL");
}

namespace {

// "%1", "%2"... in the order they appear.
std::wstring Markers(const std::wstring& text) {
    // Takes "%" and one digit, and skips a "%" without a digit. As the order is kept, a
    // translation that swaps %1 and %2 counts as different.
    std::wstring markers;
    for (size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at + 1))
        if (at + 1 < text.size() && iswdigit(text[at + 1])) markers += text.substr(at, 2);
    return markers;
}

// Besides the ideographs, this covers Chinese punctuation and full-width forms, so a leftover "！"
// (U+FF01) is found too.
bool HasHan(const std::wstring& text) {
    for (wchar_t c : text)
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
            (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    return false;
}

} // namespace

// Every text of the table exists in both languages, with the same
// placeholders (a missing "%1" would drop the port or the error from a
// message), and the English one has no Chinese left in it.
TEST(Language, EveryTextExistsInBothLanguages) {
    // Relies on the ids running from 0 without gaps and on Count being last; a text added before
    // Count is then checked without a change here.
    for (size_t n = 0; n < static_cast<size_t>(TextId::Count); ++n) {
        const auto id = static_cast<TextId>(n);
        const std::wstring zh = TextIn(id, Language::Chinese), en = TextIn(id, Language::English);
        EXPECT_FALSE(zh.empty()) << n;
        EXPECT_FALSE(en.empty()) << n;
        EXPECT_EQ(Markers(zh), Markers(en)) << n;
        EXPECT_FALSE(HasHan(en)) << n;
    }
}

TEST(Language, TextsFollowTheProgramLanguage) {
    // The checks below are EXPECTs, which do not return early, so the old language is put back
    // even after a failure.
    const Language before = ProgramLanguage();
    SetProgramLanguage(Language::English);
    EXPECT_EQ(FormatDockResult(-1), L"Could not open the serial port!");
    EXPECT_EQ(FormatText(TextId::DockConnected, {L"A1R1"}), L"Dock connected (A1R1)");
    SetProgramLanguage(Language::Chinese);
    EXPECT_EQ(FormatDockResult(-1), L"打开串口失败！");
    // A code without a text of its own gets the general message, with the number added.
    EXPECT_EQ(DockResultWithCode(42), L"未知错误！--(42)");
    SetProgramLanguage(before);
}

// An argument that holds a marker itself (a serial, a path, a reason the
// service gave) is shown as it is, never filled in again.
TEST(Language, ArgumentsAreNeverFilledInAgain) {
    const Language before = ProgramLanguage();
    SetProgramLanguage(Language::Chinese);
    // Filling in the markers one after the other would turn the serial A1R1%2 into "A1R1no
    // device".
    EXPECT_EQ(FormatText(TextId::LabelPrintFailed, {L"A1R1%2", L"no device"}),
              L"打印串号(A1R1%2)失败：no device");
    EXPECT_EQ(FormatText(TextId::DataSyncFailed, {L"%1%2", L"7"}), L"同步数据出错:%1%2--(7)");
    // A marker without an argument stays visible in the text.
    EXPECT_EQ(FormatText(TextId::DockConnected, {}), L"已连接充电座 (%1)");
    SetProgramLanguage(before);
}
