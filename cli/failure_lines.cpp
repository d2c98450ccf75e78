#include "cli/failure_lines.h"

#include "cli/port_access_report.h"
#include "dock/dock_result.h"

#include <cstring>

namespace korvi {

namespace {

const char kRingFix[] = "fix: seat the ring in the dock, check the dock's USB cable and try "
                        "again; 'korvi-cli doctor' checks the set-up";

// A port that would not open: the port access line (exit 3) when it was not
// allowed or in use, else the reason and where the port's name comes from.
Failure OpenFailure(const std::string& port, int openError) {
    const std::string access = PortAccessLine(port, openError);
    if (!access.empty()) return {access, kExitPortAccess};
    std::string line = "cannot open the dock's port " + port;
    if (openError) line += std::string(" (") + std::strerror(openError) + ")";
    return {line + "; fix: plug the dock in and name its port with --port or setting.ini's "
                   "\"Dock\" ('korvi-cli find' prints the dock found)",
            1};
}

std::string ResultWords(int code) {
    switch (code) {
    case DOCK_FAILED:
        return "the ring refused the request";
    case DOCK_SEND_FAILED:
    case DOCK_NOT_OPEN:
        return "sending to the dock failed";
    case DOCK_READ_FAILED:
        return "the ring did not answer";
    case DOCK_FLASH_MODE_FAILED:
        return "the ring would not switch into flash mode";
    case DOCK_WRONG_IMAGE:
        return "the firmware image does not fit this ring";
    case DOCK_VERIFY_FAILED:
    case DOCK_VERIFY_RESPONSE_1:
    case DOCK_VERIFY_RESPONSE_2:
        return "the ring did not confirm the written firmware";
    default:
        return "the ring's answer was garbled";
    }
}

} // namespace

Failure RingFailure(int code, const std::string& port, int openError) {
    if (code == DOCK_OPEN_FAILED) return OpenFailure(port, openError);
    return {ResultWords(code) + " on " + port + " (result " + std::to_string(code) + "); " +
                kRingFix,
            1};
}

Failure FlashFailure(int code, const std::string& port, int openError) {
    if (code == DOCK_OPEN_FAILED || code == DOCK_WRONG_IMAGE)
        return RingFailure(code, port, openError);
    return {ResultWords(code) + " on " + port + " (result " + std::to_string(code) +
                "); fix: keep the dock plugged in and run the same flash again: a ring left in "
                "its boot loader is repaired",
            1};
}

Failure NoAnswerFailure(const std::string& port, int openError) {
    if (openError) return OpenFailure(port, openError);
    return {"no ring answered on " + port + "; " + kRingFix +
                " (a ring in its boot loader needs 'korvi-cli flash IMAGE')",
            1};
}

Failure NoDockFailure() {
    return {"no dock found; fix: plug the dock in, or name its port with --port ('korvi-cli "
            "doctor' checks the set-up)",
            1};
}

Failure NotSignedInFailure() {
    return {"not signed in; fix: sign in once in korvi", 1};
}

Failure UploadFailure(const CliPrinter& printer, const std::string& server, bool noData) {
    if (noData)
        return {"no data files to upload; fix: pull the ring's data first with 'korvi-cli "
                "download' or 'korvi-cli sync'",
                1};
    if (printer.TokenRefused())
        return {"the service refused the sign-in; fix: sign in again in korvi; the data files "
                "are kept",
                1};
    if (!printer.ServiceError().empty())
        return {"the service at " + server + " is not reachable (" + printer.ServiceError() +
                    "); fix: check the network and setting.ini's \"Server\", then run again; "
                    "the data files are kept",
                1};
    return {"the service at " + server +
                " did not analyse the data (its reply was not usable); fix: run again later; "
                "the data files are kept",
            1};
}

Failure SyncFailure(const SyncResult& result, const CliPrinter& printer, const std::string& port,
                    const std::string& server) {
    for (int code : {result.time, result.alarms, result.data})
        if (code != DOCK_OK && code != DOCK_NO_DATA)
            return RingFailure(code, port, result.openError);
    return UploadFailure(printer, server, false);
}

CliOutcome FailedOutcome(const Failure& failure) {
    CliOutcome outcome;
    outcome.exitStatus = failure.exitStatus;
    outcome.failure = failure.line;
    return outcome;
}

} // namespace korvi
