/*
 * Reads what the service says about its firmware and unpacks the downloaded package into one image
 * file. UnpackRomPackage empties the target folder, picks the image entry, checks its kind,
 * declared size and name, and only then creates the file and copies the data, comparing length and
 * checksum as it ends. Work inside the folder goes through an open directory descriptor, so
 * swapping the path for a link midway does not redirect it. Failures come back as an UnpackFailure
 * with a text for the log. RemoveTempFolder deletes the folder with the same emptying routine.
 */
#include "cloud/rom_package.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace korvi {

namespace {

// Digits only: a sign, a space or a trailing letter makes the text no
// version, so "4x1" never reads as 4.
int PlainDecimal(const std::string& text) {
    if (text.empty()) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    int value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int, such as "99999999999", makes from_chars report an error and
    // reads as -1. Leading zeros are allowed: "007" is 7.
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

bool EndsWithBin(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".bin") == 0;
}

std::string WithoutTrailingSlashes(std::string path) {
    // A trailing slash would make the system resolve a link before O_NOFOLLOW or lstat could
    // notice it, so "/tmp/rom//" becomes "/tmp/rom". The root "/" keeps its only character.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Removes everything in the folder open at dirFd, never through a link: a
// link is removed itself, a folder is opened with O_NOFOLLOW and emptied
// first. False when anything stayed.
bool EmptyFolderAt(int dirFd) {
    // fdopendir takes the descriptor it is given; the caller keeps its own.
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    // When fdopendir fails it has not taken over the descriptor, and the null pointer runs no
    // closedir, so it is closed by hand.
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool emptied = true;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Deleting is tried before asking what the entry is: files and links go in this one call.
        // An entry that has already vanished counts as removed.
        if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) continue;
        // EISDIR and EPERM are the answers for a folder, which is handled below. Any other error
        // is remembered, but the loop goes on and removes what it can.
        if (errno != EISDIR && errno != EPERM) {
            emptied = false;
            continue;
        }
        UniqueFd sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.IsOpen() || !EmptyFolderAt(sub.Get()) ||
            ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
            emptied = false;
    }
    return emptied;
}

// write may take less than it was given: if 4096 of 65536 bytes are taken, the loop continues with
// the remaining 61440. A return of 0 counts as failure, since repeating it might never end.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

UnpackResult Refuse(UnpackFailure failure, std::string error) {
    UnpackResult result;
    result.failure = failure;
    result.error = std::move(error);
    return result;
}

// The archive is only read, so it is discarded rather than closed, which would be the call that
// writes changes back.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The index of the image entry, or -1.
zip_int64_t FindImageEntry(zip_t* archive, zip_stat_t& st) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        // libzip marks in valid which fields it could fill in. An entry lacking one of these is
        // passed over, because the test below and the caller rely on them.
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        if ((st.valid & needed) != needed) continue;
        // The first match wins, and st is left describing it for the caller. The limit is
        // exclusive: 10240 compressed bytes are too few, 10241 are enough.
        if (EndsWithBin(st.name) && st.comp_size > kMinRomEntryCompressedBytes) return i;
    }
    return -1;
}

} // namespace

// Version 0 counts as usable; only the -1 of a missing or unreadable version does not.
bool RomInfo::Usable() const {
    return latestVersion >= 0 && !romUrl.empty() && strcasecmp(hardwareName.c_str(), "korvi") == 0;
}

RomInfo ReadRomInfo(const HomeReply& reply) {
    RomInfo info;
    // When a kind occurs twice the later item wins, so an unreadable later version sets
    // latestVersion back to -1.
    for (const HomeItem& item : reply.items) {
        if (item.kind == kItemHardwareVersion)
            info.hardwareName = item.value;
        else if (item.kind == kItemRomUrl)
            info.romUrl = item.value;
        else if (item.kind == kItemSoftwareVersion)
            info.latestVersion = PlainDecimal(item.value);
    }
    return info;
}

UnpackResult UnpackRomPackage(const std::string& packagePath, const std::string& tempFolder,
                              size_t maxImageBytes) {
    // The folder first, so that no image of an earlier run survives a
    // failed unpack. Opened without following a link: a link in its place
    // could send the image anywhere.
    const std::string folder = WithoutTrailingSlashes(tempFolder);
    if (folder.empty()) return Refuse(UnpackFailure::CannotWrite, "no folder to unpack into");
    // EEXIST may also mean a file or a link of that name; the open below refuses both.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(UnpackFailure::CannotWrite,
                      "cannot make " + folder + ": " + std::strerror(errno));
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.IsOpen())
        return Refuse(UnpackFailure::CannotWrite,
                      "cannot open " + folder + ": " + std::strerror(errno));
    if (!EmptyFolderAt(dir.Get()))
        return Refuse(UnpackFailure::CannotWrite, "cannot empty " + folder);

    int zipError = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open(packagePath.c_str(), ZIP_RDONLY, &zipError));
    if (!archive) {
        // zip_open leaves only a number. It is wrapped in a zip_error_t to get its text, which
        // must be copied before zip_error_fini releases it.
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Refuse(UnpackFailure::NotZip, "cannot read " + packagePath + ": " + text);
    }

    zip_stat_t st;
    const zip_int64_t index = FindImageEntry(archive.get(), st);
    if (index < 0) return Refuse(UnpackFailure::NoImage, "no firmware image in " + packagePath);
    // Copied because the name in st belongs to the archive.
    const std::string entryName = st.name;
    const auto at = static_cast<zip_uint64_t>(index);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), at, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        // For Unix entries the upper 16 bits hold the file mode. Attributes 0xA1FF0000 give mode
        // 0120777, whose type 0120000 is a symbolic link, and are refused. A type of 0 means that
        // none was recorded and passes as a plain file.
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG)
            return Refuse(UnpackFailure::NotAFile, entryName + " is no plain file");
    }
    // This tests only the declared size. The copy loop holds the data to that size, so together
    // they keep the file within maxImageBytes.
    if (st.size > maxImageBytes)
        return Refuse(UnpackFailure::TooLarge, entryName + " is larger than a firmware image");

    // Only the base name: no folder part of the entry's name, in either
    // notation, reaches the file system.
    const size_t slash = entryName.find_last_of("/\\");
    // For example, "fw/v2\\rom.bin" becomes "rom.bin".
    const std::string base = slash == std::string::npos ? entryName : entryName.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return Refuse(UnpackFailure::UnsafeName, "unusable entry name " + entryName);

    std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive.get(), at, 0));
    if (!entry)
        return Refuse(UnpackFailure::Corrupt,
                      "cannot read " + entryName + ": " + zip_strerror(archive.get()));

    // The folder has just been emptied, so with O_EXCL a name that exists again is an error and is
    // never written over.
    UniqueFd out(::openat(dir.Get(), base.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen())
        return Refuse(UnpackFailure::CannotWrite,
                      "cannot create " + base + ": " + std::strerror(errno));
    // From here on a file exists, so failures must go through discard, not Refuse, or a partial
    // image would stay behind.
    auto discard = [&](UnpackFailure failure, std::string error) {
        ::unlinkat(dir.Get(), base.c_str(), 0);
        return Refuse(failure, std::move(error));
    };

    std::unique_ptr<char[]> buffer(new char[65536]);
    zip_uint64_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.get(), 65536);
        if (n < 0)
            return discard(UnpackFailure::Corrupt,
                           entryName + ": " + zip_file_strerror(entry.get()));
        if (n == 0) break;
        // Counted and compared before writing. With a declared size of 100000, a first block of
        // 65536 leaves room for at most 34464 more.
        total += static_cast<zip_uint64_t>(n);
        // More bytes than declared: the entry lies about its size.
        if (total > st.size)
            return discard(UnpackFailure::Corrupt, entryName + " is longer than it says");
        if (!WriteAll(out.Get(), buffer.get(), static_cast<size_t>(n)))
            return discard(UnpackFailure::CannotWrite,
                           "cannot write " + base + ": " + std::strerror(errno));
    }
    if (total != st.size)
        return discard(UnpackFailure::Corrupt, entryName + " is shorter than it says");
    // Released so that the entry is closed just once, here, where the result can still reject the
    // image.
    if (zip_fclose(entry.release()) != 0)
        return discard(UnpackFailure::Corrupt, entryName + " does not match its checksum");

    UnpackResult result;
    // Set only after every check has passed, since a non-empty path is what makes Ok() true.
    result.imagePath = folder + "/" + base;
    return result;
}

bool RemoveTempFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSlashes(folder);
    if (path.empty()) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    // A link (or file) where the folder was is removed itself.
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.IsOpen()) return false;
    const bool emptied = EmptyFolderAt(dir.Get());
    // rmdir is tried even after an incomplete emptying; the answer is true only when both worked.
    return ::rmdir(path.c_str()) == 0 && emptied;
}

} // namespace korvi
