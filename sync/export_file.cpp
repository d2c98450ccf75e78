#include "sync/export_file.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

const char kPartInfix[] = ".korvi-export-";
const char kPartSuffix[] = ".part";

std::string Why(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// File systems without unnamed files answer O_TMPFILE so (EISDIR: kernels
// older than the flag, which read it as O_DIRECTORY).
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file fd the name path.
bool LinkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT) return false;
    // No /proc: the call that needs no path (allowed to root only).
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

std::string ExportPartName(const std::string& targetName, long pid) {
    return "." + targetName + kPartInfix + std::to_string(pid) + kPartSuffix;
}

long ExportPartOwner(const std::string& fileName, const std::string& targetName) {
    const std::string prefix = "." + targetName + kPartInfix;
    const size_t suffix = sizeof kPartSuffix - 1;
    if (fileName.size() <= prefix.size() + suffix || fileName.compare(0, prefix.size(), prefix) ||
        fileName.compare(fileName.size() - suffix, suffix, kPartSuffix))
        return 0;
    const std::string digits =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix);
    if (digits.size() > 9 || digits[0] == '0') return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::atol(digits.c_str());
}

std::unique_lock<std::mutex> LockExportNames() {
    static std::mutex names;
    return std::unique_lock<std::mutex>(names);
}

ExportFile::ExportFile(const std::string& targetPath)
    : target_(targetPath), folder_(FolderOf(targetPath)),
      partPath_(folder_ + "/" + ExportPartName(NameOf(targetPath), ::getpid())), fd_(Open()) {}

int ExportFile::Open() {
    int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && NoUnnamedFiles(errno)) {
        const auto names = LockExportNames();
        fd = ::open(partPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            reason_ = "another export to " + target_ + " is under way";
            return fd;
        }
        named_ = fd >= 0;
    }
    if (fd < 0) {
        reason_ = Why("cannot write in " + folder_, errno);
        return fd;
    }
    // Held while the file lives: a named one, taken before the names are
    // let go, is never taken for a leftover; an unnamed one has its part
    // name for a moment as it is placed.
    ::flock(fd, LOCK_EX | LOCK_NB);
    ::fchmod(fd, 0600); // as written, whatever the umask
    return fd;
}

ExportFile::~ExportFile() {
    // The name goes before the lock does.
    if (named_) ::unlink(partPath_.c_str());
}

bool ExportFile::Place() {
    if (!IsOpen()) return false;
    if (::fsync(fd_.Get()) != 0) {
        reason_ = Why("cannot write " + target_, errno);
        return false;
    }
    // A name can only replace the target by a rename; an unnamed file gets
    // its part name for that moment.
    if (!named_) {
        if (!LinkUnnamed(fd_.Get(), partPath_)) {
            reason_ = errno == EEXIST ? "another export to " + target_ + " is under way"
                                      : Why("cannot write " + target_, errno);
            return false;
        }
        named_ = true;
    }
    if (::rename(partPath_.c_str(), target_.c_str()) != 0) {
        reason_ = Why("cannot write " + target_, errno);
        return false;
    }
    named_ = false;
    SyncFolder(folder_);
    return true;
}

} // namespace korvi
