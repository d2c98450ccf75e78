#include "sync/export_leftovers.h"

#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "sync/export_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

// Six letters or digits at `at`, as mkstemp makes them.
bool IsMkstempSuffix(const std::string& text, size_t at) {
    if (text.size() < at + 6) return false;
    for (size_t i = at; i < at + 6; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// ".<target>.XXXXXX" (the mkstemp file of earlier versions) or
// ".<target>.XXXXXX.XXXXXX" (libzip's own file beside it).
bool IsEarlierExportName(const std::string& name, const std::string& targetName) {
    const std::string prefix = "." + targetName + ".";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t at = prefix.size();
    if (name.size() == at + 6) return IsMkstempSuffix(name, at);
    return name.size() == at + 13 && IsMkstempSuffix(name, at) && name[at + 6] == '.' &&
           IsMkstempSuffix(name, at + 7);
}

bool ProcessRuns(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Those of ids that a process this user can see has open. The processes of
// other users cannot be seen; none of theirs made a file of this user's.
std::vector<FileId> OpenByAnyProcess(const std::vector<FileId>& ids) {
    std::vector<FileId> open;
    Dir proc(::opendir("/proc"));
    if (!proc) return ids; // cannot tell: every one counts as open
    while (const dirent* process = ::readdir(proc.get())) {
        if (!IsNumber(process->d_name)) continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        Dir folder(::opendir(fds.c_str()));
        if (!folder) continue;
        while (const dirent* fd = ::readdir(folder.get())) {
            struct stat st {};
            if (!IsNumber(fd->d_name) || ::stat((fds + "/" + fd->d_name).c_str(), &st) != 0)
                continue;
            const FileId id{st.st_dev, st.st_ino};
            if (std::find(ids.begin(), ids.end(), id) != ids.end() &&
                std::find(open.begin(), open.end(), id) == open.end())
                open.push_back(id);
        }
    }
    return open;
}

// The id of path when it is a regular file of this user's with one link.
bool OwnRegularFile(const std::string& path, FileId& id) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Empty, or starting as a zip (a local file header), with mode 0600: as
// earlier versions left their files.
bool LooksLikeEarlierExport(int fd, const struct stat& st) {
    if ((st.st_mode & 07777) != 0600) return false;
    if (st.st_size == 0) return true;
    char head[4];
    return ::pread(fd, head, sizeof head, 0) == 4 && head[0] == 'P' && head[1] == 'K' &&
           head[2] == 3 && head[3] == 4;
}

// Removes path when it is still the file id, no export holds its lock and,
// for a file of an earlier version, it looks like one.
bool RemoveUnheld(const std::string& path, const FileId& id, bool earlier) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !(FileId{st.st_dev, st.st_ino} == id))
        return false;
    if (earlier && !LooksLikeEarlierExport(fd.Get(), st)) return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    FileId now;
    return OwnRegularFile(path, now) && now == id && ::unlink(path.c_str()) == 0;
}

} // namespace

std::vector<std::string> RemoveExportLeftovers(const std::string& targetPath) {
    std::vector<std::string> removed;
    const std::string folder = FolderOf(targetPath);
    const size_t slash = targetPath.rfind('/');
    const std::string targetName =
        slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (targetName.empty()) return removed;

    const auto names = LockExportNames();
    Dir dir(::opendir(folder.c_str()));
    if (!dir) return removed;
    std::vector<std::pair<std::string, FileId>> earlier;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        FileId id;
        if (const long pid = ExportPartOwner(name, targetName)) {
            // An export of this process holds its file's lock; another
            // process's may not have taken it yet.
            if ((pid == ::getpid() || !ProcessRuns(pid)) && OwnRegularFile(path, id) &&
                RemoveUnheld(path, id, false))
                removed.push_back(path);
        } else if (IsEarlierExportName(name, targetName) && OwnRegularFile(path, id)) {
            earlier.emplace_back(path, id);
        }
    }
    if (!earlier.empty()) {
        // Earlier versions took no lock: a file still open is a live export's.
        std::vector<FileId> ids;
        for (const auto& [path, id] : earlier)
            ids.push_back(id);
        const std::vector<FileId> open = OpenByAnyProcess(ids);
        for (const auto& [path, id] : earlier)
            if (std::find(open.begin(), open.end(), id) == open.end() &&
                RemoveUnheld(path, id, true))
                removed.push_back(path);
    }
    if (!removed.empty()) SyncFolder(folder);
    return removed;
}

} // namespace korvi
