// The language the program speaks to its user: Chinese or English. The
// desktop's locale chooses it (LC_ALL, then LC_MESSAGES, then LANG: "zh..."
// is Chinese, anything else English); setting.ini's "Setting" "Language"
// ("zh" or "en") overrides the locale. Texts the service or the ring sends
// are shown as they come, in whatever language they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvi {

enum class Language { Chinese, English };

// The language the locale variables ask for; nullptr or "" means unset.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The language of the process's own environment.
Language LanguageOfEnvironment();
// "zh" or "en" (any case, surrounding blanks ignored); nothing for "" or
// anything else, which means "follow the locale".
std::optional<Language> ParseLanguageSetting(std::wstring_view value);
// The setting when it names a language, else the environment's.
Language ChooseLanguage(std::wstring_view setting);

// The language every text of this run is given in. Set once at start-up,
// before any text is made; Chinese until then.
Language ProgramLanguage();
void SetProgramLanguage(Language language);

} // namespace korvi
