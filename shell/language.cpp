/*
 * Works out the program's language from a setting or the locale variables, and holds the one in
 * use. ChooseLanguage only returns its choice; it takes effect when the caller passes it to
 * SetProgramLanguage.
 */
#include "shell/language.h"

#include <atomic>
#include <cstdlib>
#include <cwctype>

namespace korvi {

namespace {

std::atomic<Language> g_language{Language::Chinese};

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

} // namespace

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first variable that is set decides, as for every other category
    // of the C library's locale.
    const char* value = IsSet(lcAll) ? lcAll : IsSet(lcMessages) ? lcMessages : lang;
    // The character after "zh" must end the language code, so "zh_TW" passes and "zhx" does not.
    // The tests run left to right and stop at the terminator, so a one-letter value is not read
    // past its end.
    if (IsSet(value) && value[0] == 'z' && value[1] == 'h' &&
        (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@'))
        return Language::Chinese;
    return Language::English;
}

Language LanguageOfEnvironment() {
    return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::optional<Language> ParseLanguageSetting(std::wstring_view value) {
    while (!value.empty() && std::iswspace(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && std::iswspace(value.back()))
        value.remove_suffix(1);
    // Checked after trimming and before the two characters are indexed; an empty setting leaves
    // here.
    if (value.size() != 2) return std::nullopt;
    const wchar_t a = std::towlower(value[0]), b = std::towlower(value[1]);
    if (a == L'z' && b == L'h') return Language::Chinese;
    if (a == L'e' && b == L'n') return Language::English;
    return std::nullopt;
}

Language ChooseLanguage(std::wstring_view setting) {
    return ParseLanguageSetting(setting).value_or(LanguageOfEnvironment());
}

Language ProgramLanguage() {
    // Relaxed order is enough because no other data is published through this value.
    return g_language.load(std::memory_order_relaxed);
}

void SetProgramLanguage(Language language) {
    g_language.store(language, std::memory_order_relaxed);
}

} // namespace korvi
