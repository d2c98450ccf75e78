// The window's texts in the run's language. The layouts and the window's
// code are written in Chinese; for English, the translation compiled into
// the program (translations/korvi_en.ts) replaces them as they are loaded.
#pragma once

#include "shell/language.h"

namespace korvi {

// Installs the application's translator for the language (none for
// Chinese) and Qt's own for its standard dialogs where the system has it.
// False when the program's translation could not be loaded: the window then
// shows its Chinese texts. Call once, after QApplication is made and before
// any window is.
bool InstallTranslations(Language language);

} // namespace korvi
