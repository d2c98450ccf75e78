#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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
        std::string pattern = hintPath + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            tempPath_ = pattern;
            ::fchmod(fd_, mode);
        }
        return;
    }
    ::unlink(tempPath_.c_str()); // a leftover of an interrupted run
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
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return fd_ >= 0 && !failed_;
}

bool AtomicFileWriter::Commit(const std::string& target) {
    if (fd_ < 0) return false;
    bool ok = !failed_ && ::fsync(fd_) == 0;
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

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    AtomicFileWriter writer(path, {}, mode);
    return writer.Write(bytes.data(), bytes.size()) && writer.Commit(path);
}

} // namespace korvi
