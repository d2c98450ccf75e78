/*
 * Bytes are gathered in a temporary file, forced to disk with fsync, and given their final name as
 * the last step. A writer is constructed, takes its Write calls, and then gets one of the two
 * commits. Commit replaces the target, while CommitUnderFreeName hands the closed file to
 * PlaceUnderFreeName, which tries numbered names. A non-empty tempPath_ marks a file the writer
 * still has to remove, so it is cleared once that file is placed, abandoned or unlinked.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// Gives temp the name target unless target exists (errno EEXIST then).
bool PlaceWithoutReplacing(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported, so the hard link takes
    // over. Another errno goes back to PlaceUnderFreeName, which uses it to choose between the
    // next name and giving up.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temp.c_str(), target.c_str()) != 0) return false;
    ::unlink(temp.c_str());
    return true;
}

// lstat looks at the link itself, so a symbolic link to a folder is no directory here and Commit
// may unlink it.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

AtomicFileWriter::AtomicFileWriter(const std::string& hintPath, std::string tempPath, mode_t mode)
    : tempPath_(std::move(tempPath)) {
    if (tempPath_.empty()) {
        // mkostemp overwrites the six X in place, so tempPath_ takes the pattern after the call
        // and stays empty on failure.
        std::string pattern = hintPath + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            tempPath_ = pattern;
            ::fchmod(fd_, mode);
        }
        return;
    }
    ::unlink(tempPath_.c_str()); // a leftover of an interrupted run
    // O_EXCL and O_NOFOLLOW make the open fail if something, even a link, stands at the name again
    // after the unlink.
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (fd_ >= 0 && !failed_ && size > 0) {
        ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        // write may take fewer bytes than asked: with 10 asked and 4 taken, the next round starts
        // 4 further on with 6 left.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return fd_ >= 0 && !failed_;
}

bool AtomicFileWriter::Commit(const std::string& target) {
    if (fd_ < 0) return false;
    bool ok = !failed_ && ::fsync(fd_) == 0;
    // close stands left of the &&, so it runs whatever fsync said, and its own failure counts as
    // well.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) {
        ok = std::rename(tempPath_.c_str(), target.c_str()) == 0;
        // A name in the way that rename cannot replace: remove it and try once more.
        const bool inTheWay = !ok && (errno == EEXIST || errno == ENOTEMPTY);
        if (inTheWay && !IsDirectory(target) && ::unlink(target.c_str()) == 0)
            ok = std::rename(tempPath_.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    SyncFolder(FolderOf(target));
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    tempPath_.clear();
}

void AtomicFileWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

AtomicFileWriter::Placed
AtomicFileWriter::CommitUnderFreeName(const std::function<std::string(int)>& nameFor) {
    Placed placed;
    if (fd_ < 0) {
        placed.reason = "the file could not be made";
        return placed;
    }
    bool ok = !failed_ && ::fsync(fd_) == 0;
    // errno is saved before close can change it. A failed Write keeps no errno, so EIO stands for
    // it; 0 means fsync went well, and a failing close then supplies the text below.
    const int error = ok ? 0 : (failed_ ? EIO : errno);
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        placed.reason =
            std::string("cannot write ") + tempPath_ + ": " + std::strerror(error ? error : errno);
        Discard();
        return placed;
    }
    placed = PlaceUnderFreeName(tempPath_, nameFor);
    if (placed.path.empty()) {
        Discard();
        return placed;
    }
    tempPath_.clear(); // placed, or removed as a copy of what was there
    return placed;
}

bool SameFileBytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
    bool same = fa && fb;
    char ba[8192], bb[8192];
    while (same) {
        const size_t na = std::fread(ba, 1, sizeof ba, fa);
        const size_t nb = std::fread(bb, 1, sizeof bb, fb);
        if (na != nb || std::memcmp(ba, bb, na) != 0) same = false;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

std::string NumberedName(const std::string& name, int n) {
    if (n <= 1) return name;
    const size_t dot = name.rfind('.');
    const std::string suffix = "-" + std::to_string(n);
    // The number goes before the last dot: "a.tar.gz" with 3 becomes "a.tar-3.gz", while "notes"
    // gives "notes-3" and ".cfg", whose dot leads, gives ".cfg-3".
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

AtomicFileWriter::Placed PlaceUnderFreeName(const std::string& tempPath,
                                            const std::function<std::string(int)>& nameFor) {
    AtomicFileWriter::Placed placed;
    constexpr int kMostNames = 10000;
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string target = nameFor(n);
        if (PlaceWithoutReplacing(tempPath, target)) {
            SyncFolder(FolderOf(target));
            placed.path = target;
            return placed;
        }
        // A taken name leads to the next number; another error, such as a missing folder, ends the
        // search at once.
        if (errno != EEXIST) {
            placed.reason = "cannot rename into " + target + ": " + std::strerror(errno);
            return placed;
        }
        if (SameFileBytes(tempPath, target)) {
            ::unlink(tempPath.c_str());
            placed.path = target;
            placed.existed = true;
            return placed;
        }
    }
    placed.reason = "too many files named like " + nameFor(1);
    return placed;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    AtomicFileWriter writer(path, {}, mode);
    return writer.Write(bytes.data(), bytes.size()) && writer.Commit(path);
}

} // namespace korvi
