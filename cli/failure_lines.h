// The last line korvi-cli writes to standard error when a command fails:
// what went wrong and what to do, with the exit status that goes with it.
#pragma once

#include "cli/sync_printer.h"

#include <string>

namespace korvi {

class RingLink;

struct Failure {
    std::string line; // without "korvi-cli: "
    int exitStatus = 1;
};

// A ring command that ended with a dock result other than success; openError
// is the errno of a port that would not open.
Failure RingFailure(int code, const std::string& port, int openError);
// A flash that ended with a dock result other than success.
Failure FlashFailure(int code, const std::string& port, int openError);
// info or address, when no ring told its name or address.
Failure NoAnswerFailure(const std::string& port, int openError);
// No dock was named or found.
Failure NoDockFailure();

// The ring answers as its boot loader: an update cut short, repaired by one.
Failure RingInBootLoaderFailure();

// No reply came, and these other programs have the port open: exit 3, as a
// port another program holds.
Failure RepliesReadElsewhereFailure(const std::wstring& holders);

// Why a ring command that asked and got no (whole) answer failed: the boot
// loader, another program on the line, or the ring itself.
// Asks ring (whose port the command holds) which it is.
Failure UnansweredFailure(RingLink& ring);
// Nobody is signed in.
Failure NotSignedInFailure();
// A sign-in of user is stored, but the Secret Service holding its token
// cannot be reached from here (why: as the bus said it, may be empty).
Failure SecretServiceUnreachableFailure(const std::string& user, const std::string& why);
// A sign-in of user is stored, but the keyring holding its token (the one of
// folder) is locked.
Failure SessionTokenLockedFailure(const std::string& user, const std::string& folder);
// A request to the service at server that failed: how, and what to do.
Failure ServiceFailure(const NetOutcome& outcome, const std::string& server);
// An upload that did not end analysed (noData: there was nothing to send).
Failure UploadFailure(const CliPrinter& printer, const std::string& server, bool noData);
// A run that could not have the data folder: another program held it too
// long (busy), or its lock could not be taken (why).
Failure DataFolderFailure(bool busy, const std::string& why);
// A data file the disk would not take.
Failure StoreFailure(const std::string& folder, const std::string& why);
// Confirmed files that could not be archived or deleted.
Failure PutAwayFailure(const std::string& why);
// A data file could not be read, or the upload's archive not written: why,
// and the path it is about.
Failure NotSentFailure(const std::string& why, const std::string& path);
// A sync that did not succeed.
// Why korvi-cli upload (or watch's retry) did not end in an analysis.
Failure UploadJobFailure(const SyncResult& result, const CliPrinter& printer,
                         const std::string& server);
Failure SyncFailure(const SyncResult& result, const CliPrinter& printer, const std::string& port,
                    const std::string& server);

// The outcome of a failure, for CliPrinter::Finish.
CliOutcome FailedOutcome(const Failure& failure);

} // namespace korvi
