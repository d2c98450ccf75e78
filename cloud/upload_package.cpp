#include "cloud/upload_package.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <zip.h>

namespace korvi {

namespace fs = std::filesystem;

namespace {

void CollectIn(const fs::path& folder, const std::string& folderName, CollectedFiles& files) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        fs::file_status status = it->symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) { // links to folders are not followed
            if (folderName.empty() && name == kArchiveFolderName) continue;
            CollectIn(it->path(), name, files);
            continue;
        }
        if (folderName.empty()) continue;
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".dat") != 0) continue;
        DataFileEntry entry;
        entry.fullPath = it->path().string();
        entry.fileName = name;
        auto written = fs::last_write_time(it->path(), ec);
        entry.lastWrite =
            ec ? 0 : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
        entry.number = std::atoi(name.c_str());
        files[folderName].push_back(entry);
    }
}

} // namespace

void CollectDataFiles(const std::string& folder, CollectedFiles& files) {
    CollectIn(fs::path(folder), "", files);
}

UploadPackage BuildUploadZip(int maxFiles, const std::string& dataFolder) {
    UploadPackage package;
    package.archivePath = dataFolder + "upload.zip";
    std::error_code ec;
    fs::remove(package.archivePath, ec);

    CollectedFiles files;
    CollectDataFiles(dataFolder, files);
    if (files.empty()) return package;
    auto& [folderName, entries] = *files.begin();
    package.folderName = folderName;
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const DataFileEntry& a, const DataFileEntry& b) { return a.number < b.number; });

    // The archive holds copies of the data files: created private (libzip
    // keeps the mode of the file it replaces), never through a planted link.
    int fd = ::open(package.archivePath.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return package;
    ::close(fd);
    int error = 0;
    zip_t* archive = zip_open(package.archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        fs::remove(package.archivePath, ec);
        return package;
    }
    size_t count = std::min(entries.size(), static_cast<size_t>(std::max(maxFiles, 0)));
    for (size_t i = 0; i < count; ++i) {
        zip_source_t* source = zip_source_file(archive, entries[i].fullPath.c_str(), 0, -1);
        if (!source) continue;
        zip_int64_t index = zip_file_add(archive, entries[i].fileName.c_str(), source,
                                         ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        package.fileNames.push_back(entries[i].fileName);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        package.fileNames.clear();
        fs::remove(package.archivePath, ec);
    }
    return package;
}

bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

} // namespace korvi
