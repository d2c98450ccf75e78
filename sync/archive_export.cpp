/*
 * Builds one zip from a list of files and puts it at its target path once it is whole.
 * WriteExportZip opens an ExportFile, hands its descriptor to libzip as a read/write source,
 * queues the entries and lets zip_close read, compress and write them. Meanwhile libzip calls
 * FdZipCallback, which turns each command into a step on the shared FdZip: descriptor, size, two
 * positions and last error. Place comes last, after zip_close has succeeded and cancel has been
 * looked at once more; every earlier return skips it.
 */
#include "sync/archive_export.h"

#include "sync/export_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace korvi {

namespace {

// The zip's bytes in an open file: what libzip reads and writes through the
// source below.
struct FdZip {
    // The descriptor is borrowed: the destructor releases the error alone and does not close fd.
    explicit FdZip(int file) : fd(file) { zip_error_init(&error); }
    ~FdZip() { zip_error_fini(&error); }
    FdZip(const FdZip&) = delete;
    FdZip& operator=(const FdZip&) = delete;

    int fd;
    zip_uint64_t size = 0;    // bytes written so far
    // Reading and writing keep separate positions. pread and pwrite take them as arguments, so the
    // descriptor's own offset plays no part.
    zip_uint64_t readAt = 0;  // the next byte read
    zip_uint64_t writeAt = 0; // the next byte written
    zip_error_t error;
};

// Keeps the cause in the state, since a source callback can return only -1; libzip then fetches
// the cause with ZIP_SOURCE_ERROR.
zip_int64_t Fail(FdZip& zip, int zipError, int systemError) {
    zip_error_set(&zip.error, zipError, systemError);
    return -1;
}

// Both positions go back to 0 with the size; a stale writeAt would leave a hole at the start of
// the next write.
zip_int64_t Truncate(FdZip& zip) {
    if (::ftruncate(zip.fd, 0) != 0) return Fail(zip, ZIP_ER_WRITE, errno);
    zip.size = zip.readAt = zip.writeAt = 0;
    return 0;
}

// May return fewer bytes than asked for, and 0 at the end of the file. A read cut short by a
// signal is tried again.
zip_int64_t Read(FdZip& zip, void* data, zip_uint64_t len) {
    for (;;) {
        const ssize_t got = ::pread(zip.fd, data, len, static_cast<off_t>(zip.readAt));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(zip, ZIP_ER_READ, errno);
        zip.readAt += static_cast<zip_uint64_t>(got);
        return got;
    }
}

// Loops until all of len is written, since pwrite may take only part of it.
zip_int64_t Write(FdZip& zip, const void* data, zip_uint64_t len) {
    const char* bytes = static_cast<const char*>(data);
    for (zip_uint64_t done = 0; done < len;) {
        const ssize_t put =
            ::pwrite(zip.fd, bytes + done, len - done, static_cast<off_t>(zip.writeAt));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return Fail(zip, ZIP_ER_WRITE, errno);
        done += static_cast<zip_uint64_t>(put);
        zip.writeAt += static_cast<zip_uint64_t>(put);
    }
    // libzip may seek back to fill in a header, so the size grows only when a write passes the
    // end: with size 1000, 30 bytes written at 100 leave it at 1000.
    zip.size = std::max(zip.size, zip.writeAt);
    return static_cast<zip_int64_t>(len);
}

// Moves whichever position is passed as at. The offset is worked out against zip.size, and a
// target outside the file leaves at unchanged.
zip_int64_t Seek(FdZip& zip, zip_uint64_t& at, void* data, zip_uint64_t len) {
    const zip_int64_t to = zip_source_seek_compute_offset(at, zip.size, data, len, &zip.error);
    if (to < 0) return -1;
    at = static_cast<zip_uint64_t>(to);
    return 0;
}

// A read/write source on the file: libzip writes the whole zip into it
// (BEGIN_WRITE .. COMMIT_WRITE), and a rollback empties it.
zip_int64_t FdZipCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t command) {
    FdZip& zip = *static_cast<FdZip*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
    case ZIP_SOURCE_OPEN:
        zip.readAt = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return Read(zip, data, len);
    case ZIP_SOURCE_SEEK:
        return Seek(zip, zip.readAt, data, len);
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(zip.readAt);
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &zip.error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = zip.size;
        // libzip trusts only the fields marked valid, and the size is the one this source knows.
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&zip.error, data, len);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        return Truncate(zip);
    case ZIP_SOURCE_WRITE:
        return Write(zip, data, len);
    case ZIP_SOURCE_SEEK_WRITE:
        return Seek(zip, zip.writeAt, data, len);
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(zip.writeAt);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_COMMIT_WRITE: // synced as it is placed
    case ZIP_SOURCE_FREE:         // the state is the caller's
        return 0;
    case ZIP_SOURCE_ACCEPT_EMPTY: // an empty file is no zip
        return 0;
    default:
        return Fail(zip, ZIP_ER_OPNOTSUPP, 0);
    }
}

struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipError {
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t error;
};

} // namespace

// Needs at least one entry. The result starts as Failed, so an early return only has to fill in
// the reason.
ArchiveExport WriteExportZip(const std::string& zipPath, const std::vector<ExportEntry>& entries,
                             const std::atomic<bool>* cancel) {
    ArchiveExport out;
    ExportFile file(zipPath);
    if (!file.IsOpen()) {
        out.reason = file.Reason();
        return out;
    }
    // Declared before the zip, which uses it until it goes.
    FdZip bytes(file.Fd());
    ZipError error;
    std::unique_ptr<zip_source_t, SourceFree> source(
        zip_source_function_create(FdZipCallback, &bytes, &error.error));
    std::unique_ptr<zip_t, ZipDiscard> zip(
        source ? zip_open_from_source(source.get(), ZIP_CREATE | ZIP_TRUNCATE, &error.error)
               : nullptr);
    if (!zip) {
        out.reason = "cannot make a zip at " + zipPath + ": " + zip_error_strerror(&error.error);
        return out;
    }
    // The zip took over the source when it opened; freeing it here as well would be a double free.
    source.release(); // the zip's now
    // libzip asks while it writes; a cancel makes zip_close fail, and the
    // file goes with `file`.
    if (cancel)
        zip_register_cancel_callback_with_state(
            zip.get(),
            [](zip_t*, void* flag) { return *static_cast<const std::atomic<bool>*>(flag) ? 1 : 0; },
            nullptr, const_cast<std::atomic<bool>*>(cancel));
    for (const ExportEntry& entry : entries) {
        // Start 0 and length -1 mean the whole file. Its contents are read during zip_close, so
        // the file must still be there then.
        zip_source_t* added = zip_source_file(zip.get(), entry.path.c_str(), 0, -1);
        const zip_int64_t index =
            added ? zip_file_add(zip.get(), entry.name.c_str(), added, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that zip_file_add refused still belongs to the caller; an accepted one
            // belongs to the zip.
            if (added) zip_source_free(added);
            out.reason = "cannot add " + entry.path + ": " + zip_strerror(zip.get());
            return out;
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // The compressing and writing happen here. On failure the zip stays open, so its error can
    // still be read, and ZipDiscard then drops it.
    if (zip_close(zip.get()) != 0) {
        out.reason = "cannot write " + zipPath + ": " + zip_strerror(zip.get());
        if (cancel && *cancel) out.result = ExportResult::Cancelled;
        return out;
    }
    zip.release();           // closed: freed by zip_close
    if (cancel && *cancel) { // came after the last entry was written
        out.result = ExportResult::Cancelled;
        return out;
    }
    if (!file.Place()) {
        out.reason = file.Reason();
        return out;
    }
    out.result = ExportResult::Written;
    out.files = static_cast<int>(entries.size());
    return out;
}

} // namespace korvi
