// The service side shared by upload, sync and watch: the session of
// setting.ini and session.ini, and the home summary after an analysis.
#pragma once

#include "cloud/server_api.h"
#include "shell/settings.h"

namespace korvi {

class CliPrinter;
class Event;

// Loads the settings and the session (the token from the Secret Service when
// session.ini has none); false, with the message the program shows, when
// nobody is signed in.
bool LoadSession(Settings& settings, CliPrinter& printer);

// Fetches the home summary into home.dat and reads it; false when none came
// or it did not parse. abort (when given) ends the wait for the service.
bool FetchHome(const Settings& settings, HomeReply& reply, Event* abort = nullptr);
// Prints the home summary's five cells and its tip.
void PrintHome(const HomeReply& reply, CliPrinter& printer);
// Both, one after the other.
void FetchAndPrintHome(const Settings& settings, CliPrinter& printer);

} // namespace korvi
