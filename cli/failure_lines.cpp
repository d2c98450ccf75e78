/*
 * Turns the ways a command can fail into a Failure: one line of text in the program's language and
 * an exit status. SyncFailure sits at the top and tests a SyncResult cause by cause; the first
 * match picks the line, and what is left goes on to UploadJobFailure and then UploadFailure, which
 * reads the printer's record. Ring codes meet in RingCodeFailure, ports that would not open in
 * OpenFailure. These functions don't check that something failed, so callers must know that
 * already. The exit status is 1 except for port access and replies read elsewhere, which give
 * kExitPortAccess.
 */
#include "cli/failure_lines.h"

#include "cli/cli_texts.h"
#include "cli/ownership_fix.h"
#include "cli/port_access_report.h"
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "platform/unicode.h"
#include "shell/paths.h"
#include "shell/user_texts.h"

#include <cstring>
#include <unistd.h>

namespace korvi {

namespace {

// A port that would not open: the port access line (exit 3) when it was not
// allowed or in use, else the reason and where the port's name comes from.
Failure OpenFailure(const std::string& port, int openError) {
    // An empty access line means the error is not about permission or use, so the general wording
    // and exit 1 follow.
    const std::string access = PortAccessLine(port, openError);
    if (!access.empty()) return {access, kExitPortAccess};
    // With openError 0 there is no errno to explain, and strerror(0) would put a success text into
    // a failure line.
    const std::string line =
        openError ? FormatCliText(CliTextId::OpenFailedBecause, {port, std::strerror(openError)})
                  : FormatCliText(CliTextId::OpenFailed, {port});
    return {FormatCliText(CliTextId::OpenFailedFix, {line}), 1};
}

// Several codes share a wording, and a code not listed reads as a garbled answer. RingCodeFailure
// prints the number as well, so codes that read alike can still be told apart.
std::string ResultWords(int code) {
    switch (code) {
    case DOCK_FAILED:
        return CliText(CliTextId::RingRefused);
    case DOCK_SEND_FAILED:
    case DOCK_NOT_OPEN:
        return CliText(CliTextId::DockSendFailed);
    case DOCK_READ_FAILED:
        return CliText(CliTextId::RingNoAnswer);
    case DOCK_FLASH_MODE_FAILED:
        return CliText(CliTextId::RingNoFlashMode);
    case DOCK_WRONG_IMAGE:
        return CliText(CliTextId::ImageDoesNotFit);
    case DOCK_VERIFY_FAILED:
    case DOCK_VERIFY_RESPONSE_1:
    case DOCK_VERIFY_RESPONSE_2:
        return CliText(CliTextId::FirmwareNotConfirmed);
    default:
        return CliText(CliTextId::RingAnswerGarbled);
    }
}

// What to do about a request to the service that failed so.
std::string ServiceFix(const NetOutcome& outcome) {
    switch (outcome.failure) {
    case NetFailure::TimedOut:
        return CliText(CliTextId::ServiceTimedOutFix);
    case NetFailure::RedirectRefused:
        return CliText(CliTextId::ServiceRedirectFix);
    case NetFailure::HttpStatus:
        return CliText(CliTextId::ServiceStatusFix);
    case NetFailure::UnusableReply:
        return CliText(CliTextId::ServiceUnusableFix);
    default:
        return CliText(CliTextId::ServiceNetworkFix);
    }
}

Failure RingCodeFailure(int code, const std::string& port, CliTextId fix) {
    return {FormatCliText(CliTextId::RingFailed,
                          {ResultWords(code), port, std::to_string(code), CliText(fix)}),
            1};
}

} // namespace

// openError counts only for DOCK_OPEN_FAILED; with other codes it is ignored.
Failure RingFailure(int code, const std::string& port, int openError) {
    if (code == DOCK_OPEN_FAILED) return OpenFailure(port, openError);
    return RingCodeFailure(code, port, CliTextId::RingFix);
}

// The flash advice is for runs that got past opening the port and checking the image. The two
// codes from before that take RingFailure's wording instead.
Failure FlashFailure(int code, const std::string& port, int openError) {
    if (code == DOCK_OPEN_FAILED || code == DOCK_WRONG_IMAGE)
        return RingFailure(code, port, openError);
    return RingCodeFailure(code, port, CliTextId::FlashFailedFix);
}

Failure NoAnswerFailure(const std::string& port, int openError) {
    if (openError) return OpenFailure(port, openError);
    return {FormatCliText(CliTextId::NoRingAnswered, {port, CliText(CliTextId::RingFix)}), 1};
}

Failure RingInBootLoaderFailure() {
    return {WideToUtf8(Text(TextId::RingInBootLoader)), 1};
}

Failure RepliesReadElsewhereFailure(const std::wstring& holders) {
    return {WideToUtf8(FormatText(TextId::RepliesReadElsewhere, {holders})), kExitPortAccess};
}

// The order matters: a port that did not open cannot be asked about the boot loader, and other
// openers are looked for only once the boot loader is ruled out. The last call passes 0 because an
// open error has already returned.
Failure UnansweredFailure(RingLink& ring) {
    if (ring.port.openError) return OpenFailure(ring.DevicePath(), ring.port.openError);
    if (ring.InBootLoader()) return RingInBootLoaderFailure();
    const std::vector<NodeHolder> readers = PortOpeners(ring.DevicePath());
    if (!readers.empty()) return RepliesReadElsewhereFailure(HoldersText(readers));
    return NoAnswerFailure(ring.DevicePath(), 0);
}

Failure NoDockFailure() {
    return {CliText(CliTextId::NoDockFound), 1};
}

Failure NotSignedInFailure() {
    return {CliText(CliTextId::NotSignedIn), 1};
}

Failure SecretServiceUnreachableFailure(const std::string& user, const std::string& why) {
    return {FormatCliText(CliTextId::SessionTokenUnreachable,
                          {user, why.empty() ? CliText(CliTextId::NoAnswer) : why,
                           std::to_string(::getuid())}),
            1};
}

Failure SessionTokenLockedFailure(const std::string& user, const std::string& folder) {
    return {FormatCliText(CliTextId::SessionTokenLocked, {user, folder}), 1};
}

Failure ServiceFailure(const NetOutcome& outcome, const std::string& server) {
    return {FormatCliText(CliTextId::ServiceFailed,
                          {server, WideToUtf8(NetFailureText(outcome)), ServiceFix(outcome)}),
            1};
}

// The printer must be the one that followed this upload, since its record tells a refused sign-in
// from a failed request. A refusal is tested first, so it gets the sign-in line even if a failed
// request is recorded too.
Failure UploadFailure(const CliPrinter& printer, const std::string& server, bool noData) {
    if (noData) return {CliText(CliTextId::NoDataToUpload), 1};
    if (printer.TokenRefused()) return {CliText(CliTextId::SignInRefused), 1};
    if (const NetOutcome& failure = printer.ServiceFailure(); failure.Failed())
        return ServiceFailure(failure, server);
    return {FormatCliText(CliTextId::ServiceDidNotAnalyse, {server}), 1};
}

// When busy is set, why is not used. Otherwise the line carries an ownership fix only if
// OwnershipFix finds one for the folder.
Failure DataFolderFailure(bool busy, const std::string& why) {
    const std::string folder = DataFolder();
    if (busy) return {FormatCliText(CliTextId::OtherSyncTooLong, {folder}), 1};
    const std::string owned = OwnershipFix(folder);
    return {owned.empty()
                ? FormatCliText(CliTextId::DataFolderNotLockable, {folder, why})
                : FormatCliText(CliTextId::DataFolderNotLockableFix, {folder, why, owned}),
            1};
}

Failure StoreFailure(const std::string& folder, const std::string& why) {
    return {FormatCliText(CliTextId::DataNotStored, {folder, why}), 1};
}

Failure PutAwayFailure(const std::string& why) {
    return {FormatCliText(CliTextId::DataNotPutAway, {why}), 1};
}

Failure NotSentFailure(const std::string& why, const std::string& path) {
    std::string fix = OwnershipFix(path);
    // The fallback names the data folder, not the path that failed.
    if (fix.empty()) fix = FormatCliText(CliTextId::DataNotSentFix, {DataFolder()});
    return {FormatCliText(CliTextId::DataNotSent, {why, fix}), 1};
}

Failure SyncFailure(const SyncResult& result, const CliPrinter& printer, const std::string& port,
                    const std::string& server) {
    if (result.dataFolderBusy || !result.lockProblem.empty())
        return DataFolderFailure(result.dataFolderBusy, result.lockProblem);
    if (result.ringInBootLoader) return RingInBootLoaderFailure();
    if (result.repliesReadElsewhere) return RepliesReadElsewhereFailure(result.dockHolders);
    // The disk, not the line: the folder and why, not the ring's fix.
    if (!result.storeFailedIn.empty())
        return StoreFailure(result.storeFailedIn, result.storeFailure);
    // The first bad code in the order time, alarms, data decides. With time DOCK_OK, alarms
    // DOCK_READ_FAILED and data DOCK_SEND_FAILED, the line says the ring gave no answer.
    // DOCK_NO_DATA is no failure here.
    for (int code : {result.time, result.alarms, result.data})
        if (code != DOCK_OK && code != DOCK_NO_DATA)
            return RingFailure(code, port, result.openError);
    // Passing false skips the "no data to upload" line, which UploadJobFailure would give for the
    // same outcome; the printer's record decides instead.
    if (result.upload == UploadOutcome::NoData) return UploadFailure(printer, server, false);
    return UploadJobFailure(result, printer, server);
}

Failure UploadJobFailure(const SyncResult& result, const CliPrinter& printer,
                         const std::string& server) {
    // SyncFailure has ruled this out before it calls here, but a caller that comes directly with
    // an upload's result has not.
    if (result.dataFolderBusy || !result.lockProblem.empty())
        return DataFolderFailure(result.dataFolderBusy, result.lockProblem);
    if (result.upload == UploadOutcome::PutAwayFailed) return PutAwayFailure(result.putAwayProblem);
    if (result.upload == UploadOutcome::NotSent)
        return NotSentFailure(result.notSentProblem, result.notSentPath);
    return UploadFailure(printer, server, result.upload == UploadOutcome::NoData);
}

CliOutcome FailedOutcome(const Failure& failure) {
    CliOutcome outcome;
    outcome.exitStatus = failure.exitStatus;
    outcome.failure = failure.line;
    return outcome;
}

} // namespace korvi
