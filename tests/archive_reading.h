// Reading back what the local archive and its export wrote: a zip's entries
// and today's folder name.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <zip.h>

// Every entry of a zip with its bytes; empty when it cannot be read.
inline std::map<std::string, std::string> ZipContents(const std::string& path) {
    std::map<std::string, std::string> contents;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) return contents;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!file) continue;
        const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        if (got == static_cast<zip_int64_t>(st.size)) contents[st.name] = bytes;
    }
    zip_close(zip);
    return contents;
}

// Today's local date as the archive names its day folders (YYYY-MM-DD).
inline std::string TodayFolderName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}
