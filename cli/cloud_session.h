// The service side shared by upload, sync and watch: the session of
// setting.ini and session.ini, and the home summary after an analysis.
#pragma once

#include "shell/settings.h"

namespace korvi {

class CliPrinter;

// Loads the settings and the session (the token from the Secret Service when
// session.ini has none); false, with the message the program shows, when
// nobody is signed in.
bool LoadSession(Settings& settings, CliPrinter& printer);

// Fetches the home summary into home.dat and prints its five cells.
void FetchAndPrintHome(const Settings& settings, CliPrinter& printer);

} // namespace korvi
