/*
 * Keeps home replies as files in the pending folder and lists them again, with the file name
 * carrying both the sync time and the account, so that listing opens no reply. A download can land
 * under a path from IncomingReplyPath; KeepPendingReply then gives it its lasting name through
 * NameOf, and PendingReplies gets the account back out of that name through AccountOfName. Escape
 * and Unescape must therefore stay opposites. Listing also sweeps away downloads whose process is
 * gone.
 */
#include "sync/pending_replies.h"

#include "cloud/http_tasks.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

constexpr const char* kReplyEnd = ".reply";
constexpr const char* kIncomingEnd = ".part";
// Below NAME_MAX with room for the temporary name of a copy.
constexpr size_t kLongestName = 200;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Letters, digits and '-' stand; every other byte is %XX, so '_' parts the
// fields and no name can climb out of the folder.
std::string Escape(const std::string& text) {
    std::string out;
    // Unsigned, so that a byte above 127 does not turn negative and print as more than two hex
    // digits. "a_b" becomes "a%5Fb", and '/' becomes "%2F".
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Two characters must follow the '%': in "%41" at i = 0 the last index needed is 2, just
        // inside the size of 3.
        if (i + 2 >= text.size() || std::sscanf(text.c_str() + i + 1, "%2x", &value) != 1)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

// "2027-01-03T080000_mobile_10086.reply": the sync time first, so that the
// names sort oldest first.
std::string NameOf(const HistoryAccount& account, const DaySummary& summary) {
    // The colons go, so 08:00:00 becomes 080000; the fixed width is what keeps the order of names
    // the order of times.
    std::string time = summary.time;
    time.erase(std::remove(time.begin(), time.end(), ':'), time.end());
    return summary.day + "T" + time + "_" + Escape(account.socialType) + "_" +
           Escape(account.socialId) + kReplyEnd;
}

bool AccountOfName(const std::string& name, HistoryAccount& account) {
    const std::string stem = name.substr(0, name.size() - std::strlen(kReplyEnd));
    const size_t first = stem.find('_');
    const size_t second = first == std::string::npos ? first : stem.find('_', first + 1);
    // Exactly two '_' are accepted, since Escape leaves none inside a field. In
    // "2027-01-03T080000_mobile_10086" they stand at 17 and 24, so the type is the 6 characters
    // from 18 and the id is all after 24.
    if (second == std::string::npos || stem.find('_', second + 1) != std::string::npos)
        return false;
    return Unescape(stem.substr(first + 1, second - first - 1), account.socialType) &&
           Unescape(stem.substr(second + 1), account.socialId) && account.IsKnown();
}

// The pending folder, made when missing; false when it cannot be, or is no
// folder of its own (a link planted there is not followed).
bool MakeFolder(const std::string& folder, std::string* why) {
    // EEXIST is also given for a plain file or a link of that name, so the lstat below must still
    // look at what is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = folder + " is not a folder";
        return false;
    }
    return true;
}

// "incoming-PID-N.part" of a process that is gone.
bool LeftByGoneProcess(const std::string& name) {
    int pid = 0;
    long long n = 0;
    char tail[8] = {};
    // The last letter is read as a field because sscanf does not report whether literal text after
    // its last field matched. Signal 0 sends nothing and only asks whether the process exists; any
    // error but ESRCH, such as EPERM for another user's process, leaves the file alone.
    return std::sscanf(name.c_str(), "incoming-%d-%lld.par%1s", &pid, &n, tail) == 3 &&
           std::string(tail) == "t" && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::string PendingFolder(const std::string& dataFolder) {
    // No separator is put in between, so dataFolder must bring its own trailing one.
    return dataFolder + kPendingFolderName + "/";
}

std::string IncomingReplyPath(const std::string& dataFolder) {
    // Shared by all threads of the process: the pid parts processes, the count parts downloads, as
    // in "incoming-4711-1.part".
    static std::atomic<long long> count{0};
    const std::string folder = PendingFolder(dataFolder);
    if (!MakeFolder(folder, nullptr)) return {};
    return folder + "incoming-" + std::to_string(::getpid()) + "-" + std::to_string(++count) +
           kIncomingEnd;
}

KeepResult KeepPendingReply(const std::string& dataFolder, const HistoryAccount& account,
                            const std::string& file, std::string* why) {
    HomeReply reply;
    DaySummary summary;
    // Checked before the folder is made, so a reply that can't be recorded leaves nothing on disk.
    if (!account.IsKnown() || ReadStoredReply(file, reply) != 0 || !SummaryOfReply(reply, summary))
        return KeepResult::NotRecordable;
    const std::string folder = PendingFolder(dataFolder);
    if (!MakeFolder(folder, why)) return KeepResult::Failed;
    const std::string name = NameOf(account, summary);
    if (name.size() > kLongestName) {
        if (why) *why = "the account's name is too long for a file name";
        return KeepResult::Failed;
    }
    // After a link both names share one content, so whoever later changes file must replace it,
    // not write into it, or the kept reply changes too.
    const std::string target = folder + name;
    // EEXIST: this very summary is kept already. A second name costs no
    // copy and no sync: the window keeps its replies on its own thread.
    if (::link(file.c_str(), target.c_str()) == 0 || errno == EEXIST) return KeepResult::Kept;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened leaves the stream failed, so no empty reply is kept in its
    // place.
    if (in && WriteFileAtomically(target, bytes.str())) return KeepResult::Kept;
    if (why) *why = "cannot write " + target + ": " + std::strerror(errno);
    return KeepResult::Failed;
}

std::vector<PendingReply> PendingReplies(const std::string& dataFolder) {
    const std::string folder = PendingFolder(dataFolder);
    std::vector<PendingReply> replies;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return replies;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        PendingReply reply;
        // A reply file whose name does not parse is not returned, as there is no account to record
        // it under.
        if (EndsWith(name, kReplyEnd) && AccountOfName(name, reply.account)) {
            reply.path = folder + name;
            replies.push_back(std::move(reply));
        } else if (LeftByGoneProcess(name)) {
            stale.push_back(folder + name);
        }
    }
    // Removed after the walk, so the folder does not change while readdir goes through it.
    for (const std::string& path : stale)
        ::unlink(path.c_str());
    // readdir promises no order. The paths share one folder, so comparing them compares the times
    // their names start with.
    std::sort(replies.begin(), replies.end(),
              [](const PendingReply& a, const PendingReply& b) { return a.path < b.path; });
    return replies;
}

} // namespace korvi
