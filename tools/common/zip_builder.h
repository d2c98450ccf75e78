// Builds ZIP archives in memory with libzip: the service's firmware packages
// and the hostile ones the tests feed the program.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ringsim {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool link = false;  // marked a symbolic link in its unix attributes
    bool store = false; // not compressed: the compressed size is the size
};

// The archive's bytes, empty when libzip could not build it.
inline std::string BuildZip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) {
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(out);
    zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    bool built = archive != nullptr;
    for (const ZipEntry& e : entries) {
        if (!archive) break;
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            built = false;
            continue;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (e.store) zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (e.link)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777u) << 16);
    }
    if (archive && zip_close(archive) != 0) {
        zip_discard(archive);
        built = false;
    }
    std::string bytes;
    if (built && zip_source_open(out) == 0) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_source_read(out, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        zip_source_close(out);
    }
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

} // namespace ringsim
