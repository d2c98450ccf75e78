/*
 * Goes through the arguments in order and answers the first text option it meets, so "--help
 * --version" prints only the help.
 */
#include "app/command_line.h"

#include "platform/unicode.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/user_texts.h"

#include <cstdio>
#include <cstring>

namespace korvi {

std::optional<int> RunTextOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvi %s\n", KORVI_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // main() sets the language only after this function has returned nothing, so the help
            // has to choose it here.
            SetProgramLanguage(ChooseLanguage(ReadLanguageSetting()));
            std::fputs(WideToUtf8(Text(TextId::AppHelp)).c_str(), stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace korvi
