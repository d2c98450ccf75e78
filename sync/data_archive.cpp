/*
 * Keeps a tree of device and date folders and reads it back. ArchiveDataFile copies one file in:
 * it makes the folders, writes and syncs a hidden temporary file in the day's folder, then places
 * it under a free name. ListArchive walks the tree on disk at each call, and ArchiveSize and
 * ExportArchive build on it, so no state is held between calls. Both sides rely on IsVisible: a
 * leading dot is refused on the way in and passed over in listings, which hides copies under way.
 */
#include "sync/data_archive.h"

#include "cloud/upload_package.h"
#include "platform/atomic_file.h"
#include "shell/calendar.h"
#include "sync/archive_export.h"
#include "sync/export_leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor, or none when it is -1. Close can be called early to learn whether closing
// worked; it forgets the descriptor even on failure, so the destructor does not close a number
// that may have been reused.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Removes a temporary file unless Keep() was called.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    // An empty path is the mark that there is nothing left to remove.
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

// Callers pass errno as an argument beside a string they build; the value is turned into text only
// here.
std::string Why(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The folders below the data folder, each made private to the user like the
// data folder itself. A link planted among them is not followed: a copy of
// health data never lands outside the data folder.
bool MakeFolders(const fs::path& base, const std::vector<std::string>& parts, std::string& reason) {
    // The data folder must exist already and may itself be a link, as stat follows it. The folders
    // below it are checked with lstat, which does not.
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        reason = base.string() + " is not a folder";
        return false;
    }
    fs::path built = base;
    for (const std::string& part : parts) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) == 0) {
            SyncFolder(built.parent_path()); // the new folder's name is kept too
        } else if (errno != EEXIST) {
            reason = Why("cannot make " + built.string(), errno);
            return false;
        }
        // Checked for a new folder and an existing one alike: EEXIST also comes back for a plain
        // file or a link of that name, and both are refused here.
        if (::lstat(built.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            reason = built.string() + " is not a folder";
            return false;
        }
    }
    return true;
}

// Copies source into a fresh temporary file in folder and syncs it.
bool WriteTemp(const std::string& source, const std::string& temp, std::string& reason) {
    // O_NOFOLLOW makes the open fail when the source itself is a link, so only the named file's
    // own bytes are copied.
    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.Get() < 0) {
        reason = Why("cannot read " + source, errno);
        return false;
    }
    // O_EXCL demands a fresh file, which is why the caller unlinks a leftover first. Mode 0600
    // keeps the copy readable by the user alone.
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        reason = Why("cannot write " + temp, errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = Why("cannot read " + source, errno);
            return false;
        }
        if (got == 0) break;
        // write may take only part of the buffer, so the rest is offered again from done.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.Get(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                reason = Why("cannot write " + temp, errno);
                return false;
            }
            done += put;
        }
    }
    // The copy keeps the time the file came home (its day in the archive).
    struct stat st {};
    // Set after the last write, which would change the time again, and before fsync, so that the
    // sync covers it.
    if (::fstat(in.Get(), &st) == 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.Get(), times);
    }
    // Both results count, because a file system may report a failed write only at fsync or close.
    // The caller places the copy only after this has succeeded.
    if (::fsync(out.Get()) != 0 || !out.Close()) {
        reason = Why("cannot write " + temp, errno);
        return false;
    }
    return true;
}

// Also turns away "." and "..", so a checked name cannot climb out of its folder.
bool IsVisible(const std::string& name) {
    return !name.empty() && name[0] != '.';
}

// The real folders below folder, by name; links are not followed.
std::vector<std::string> Folders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder yields an empty list, and an error midway ends the walk with
    // the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (IsVisible(name) && fs::is_directory(it->symlink_status(statusError)))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The regular files of a day's folder, by name, with their sizes.
std::vector<std::pair<std::string, uint64_t>> Files(const fs::path& folder) {
    std::vector<std::pair<std::string, uint64_t>> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (!IsVisible(name) || !fs::is_regular_file(it->symlink_status(statusError))) continue;
        // A file whose size cannot be read, for instance because it has just gone, is left out.
        const uintmax_t size = fs::file_size(it->path(), statusError);
        if (!statusError) files.emplace_back(name, static_cast<uint64_t>(size));
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path ArchiveRoot(const std::string& dataFolder) {
    return fs::path(dataFolder) / kArchiveFolderName;
}

// Both ends are inclusive, and an empty bound is open: from "2024-03-01" with an empty to takes
// that day and all later ones.
bool InRange(const std::string& date, const std::string& from, const std::string& to) {
    // Dates written YYYY-MM-DD compare as text.
    return (from.empty() || date >= from) && (to.empty() || date <= to);
}

} // namespace

ArchiveCopy ArchiveDataFile(const std::string& dataFolder, const std::string& device,
                            const std::string& sourcePath, std::time_t when) {
    ArchiveCopy copy;
    const std::string name = fs::path(sourcePath).filename().string();
    // The device becomes a single folder name, so a slash, a leading dot or an empty text is
    // refused before anything is created.
    if (!IsVisible(name) || device.empty() || device.find('/') != std::string::npos ||
        !IsVisible(device)) {
        copy.reason = "not a data file of a device: " + sourcePath;
        return copy;
    }
    const std::string date = LocalDay(when);
    const fs::path day = ArchiveRoot(dataFolder) / device / date;
    if (!MakeFolders(dataFolder, {kArchiveFolderName, device, date}, copy.reason)) return copy;

    // The temporary file lies in the day's own folder, so placing it stays within one file system.
    // For "12.dat" it is ".12.dat.part", which listings skip.
    TempFile temp((day / ("." + name + ".part")).string());
    ::unlink(temp.Path().c_str()); // left by a copy that was cut off
    if (!WriteTemp(sourcePath, temp.Path(), copy.reason)) return copy;
    // A name already taken that day keeps its bytes: the same bytes again
    // (the service confirmed a file twice) count as archived; different bytes
    // (the ring reuses its numbers) go beside it as "12-2.dat", "12-3.dat", ...
    const AtomicFileWriter::Placed placed = PlaceUnderFreeName(
        temp.Path(), [&](int n) { return (day / NumberedName(name, n)).string(); });
    // An empty path means that nothing was placed; temp then removes its file on return.
    if (placed.path.empty()) {
        copy.reason = placed.reason;
        return copy;
    }
    temp.Keep(); // placed, or gone as a copy of what was there
    copy.ok = true;
    copy.path = placed.path;
    return copy;
}

// The shape is checked before std::stoi runs, so it meets digits only and cannot throw.
// "2024-02-29" passes, as 28 + 1 days are allowed; "1900-02-29" fails, since 1900 divides by 100
// but not by 400.
bool IsArchiveDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int dayOfMonth = std::stoi(text.substr(8, 2));
    if (month < 1 || month > 12 || dayOfMonth < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return dayOfMonth <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Folders sorts its names, and YYYY-MM-DD sorts by time as text, so the result runs by device and
// then from the oldest day to the newest. Days without a file are dropped.
std::vector<ArchiveDay> ListArchive(const std::string& dataFolder) {
    std::vector<ArchiveDay> days;
    const fs::path root = ArchiveRoot(dataFolder);
    for (const std::string& device : Folders(root)) {
        for (const std::string& date : Folders(root / device)) {
            if (!IsArchiveDate(date)) continue;
            ArchiveDay day{device, date, 0, 0};
            for (const auto& [name, size] : Files(root / device / date)) {
                ++day.files;
                day.bytes += size;
            }
            if (day.files > 0) days.push_back(day);
        }
    }
    return days;
}

uint64_t ArchiveSize(const std::string& dataFolder) {
    uint64_t total = 0;
    for (const ArchiveDay& day : ListArchive(dataFolder))
        total += day.bytes;
    return total;
}

// Below 1024 the bytes are given exactly. Above that, each division moves one unit up: 1536 gives
// "1.5 KB". The unit stops at TB, so 2^51 bytes read "2048.0 TB".
std::string FormatArchiveSize(uint64_t bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Picks the days in range, lists each one's files again for their names, and leaves the writing to
// WriteExportZip. Leftovers are removed even when no day matches.
ArchiveExport ExportArchive(const std::string& dataFolder, const std::string& zipPath,
                            const std::string& from, const std::string& to,
                            const std::atomic<bool>* cancel) {
    // What a killed export to the same place left is gone first.
    RemoveExportLeftovers(zipPath);
    std::vector<ExportEntry> entries;
    const fs::path root = ArchiveRoot(dataFolder);
    for (const ArchiveDay& day : ListArchive(dataFolder)) {
        if (!InRange(day.date, from, to)) continue;
        const fs::path folder = root / day.device / day.date;
        for (const auto& [name, size] : Files(folder))
            entries.push_back({day.device + "/" + day.date + "/" + name, (folder / name).string()});
    }
    // WriteExportZip needs at least one entry, so an empty selection ends here, before a file is
    // opened.
    if (entries.empty()) {
        ArchiveExport out;
        out.result = ExportResult::NothingMatched;
        return out;
    }
    return WriteExportZip(zipPath, entries, cancel);
}

} // namespace korvi
