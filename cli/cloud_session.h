// The service side shared by upload, sync and watch: the session of
// setting.ini and session.ini, and the home summary after an analysis.
#pragma once

#include "cloud/net_failure.h"
#include "cloud/server_api.h"
#include "shell/settings.h"

#include <optional>

namespace korvi {

class CliPrinter;
class Event;

struct Failure;
struct HistoryWrite;

// Loads the settings and the session (the token from the Secret Service when
// session.ini has none), for every command that needs the service. Without a
// usable session: why, as the failure line says it (nobody signed in, a
// sign-in whose token is in a Secret Service not reachable from here, as
// under cron or ssh, or one whose keyring is locked, which is left locked). The Secret Service may
// keep this waiting (a keyring to unlock, a bus that does not answer): call it as part of a job's
// work, which a signal does not wait for.
std::optional<Failure> LoadSession(Settings& settings);

// What the program shows before the failure line of a session LoadSession
// could not load: its own line when nobody is signed in (none for a sign-in
// that cannot be read from here).
void PrintNotSignedIn(const Failure& failure, CliPrinter& printer);

// Fetches the home summary into home.dat and reads it, and records it in the
// history; false when none came or it did not parse. abort (when given)
// ends the wait for the service. A summary the history cannot take now is
// kept for a later open of it: written (when given) says what became of it.
// A request that failed says how in failed (when given).
bool FetchHome(const Settings& settings, HomeReply& reply, Event* abort = nullptr,
               HistoryWrite* written = nullptr, NetOutcome* failed = nullptr);
// Prints the home summary's five cells and its tip.
void PrintHome(const HomeReply& reply, CliPrinter& printer);
// A summary not written to the history: a warning line on standard error
// (a "history-not-written" stage with its cause in --json); never a failure.
void PrintHistoryNotWritten(const HistoryWrite& written, CliPrinter& printer);
// A home summary whose request failed: a warning line on standard error (a
// "home-not-fetched" stage with its cause in --json); never a failure.
void PrintHomeNotFetched(const NetOutcome& failed, CliPrinter& printer);
// The fetch and the prints, one after the other.
void FetchAndPrintHome(const Settings& settings, CliPrinter& printer, Event* abort = nullptr);

} // namespace korvi
