// Home replies kept until the history takes their summaries: a reply is
// kept here before it becomes home.dat and before the history is written,
// so a history that is busy, broken, newer or read-only, or a program killed
// in between, loses no summary; the next open of the history records them.
// Each is a file of the folder history-pending/, named by its account and
// its sync time: a summary kept twice is one file, and the history's own
// key keeps it once however often it is recorded.
#pragma once

#include "sync/summary_history.h"

#include <string>
#include <vector>

namespace korvi {

constexpr const char* kPendingFolderName = "history-pending";

struct PendingReply {
    std::string path;
    HistoryAccount account;
};

// dataFolder + "history-pending/".
std::string PendingFolder(const std::string& dataFolder);

// A fresh path in the pending folder (made, 0700, when missing) for a
// download of this process to land in before it is kept; empty when the
// folder cannot be made.
std::string IncomingReplyPath(const std::string& dataFolder);

enum class KeepResult { Kept, NotRecordable, Failed };
// Keeps the home reply stored in file as the account's: a second name of
// the file (a copy where the file system has no hard links), which stays
// where it is. NotRecordable when it holds no summary or the account is not
// known; Failed (why) when it cannot be kept.
KeepResult KeepPendingReply(const std::string& dataFolder, const HistoryAccount& account,
                            const std::string& file, std::string* why = nullptr);

// The kept replies, oldest sync time first. Downloads that a program gone
// left behind are removed.
std::vector<PendingReply> PendingReplies(const std::string& dataFolder);

} // namespace korvi
