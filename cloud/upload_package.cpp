/*
 * Finds .dat files below a data folder, picks a batch with distinct upload names and packs it into
 * a zip archive. BuildUploadZip runs the whole chain: the files are collected by folder, one
 * folder's files are sorted and cut to the limit, and ZipDataFiles returns the entries that really
 * went in. Trouble with a single file leaves only that file out, while trouble with the archive
 * itself empties the result.
 */
#include "cloud/upload_package.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace korvi {

namespace fs = std::filesystem;

namespace {

// folderName is empty only at the top level; each recursion passes the name of the folder entered,
// not its path. Files therefore group by their immediate parent: a/b/5.dat lands under "b",
// together with the files of any other folder named b.
void CollectIn(const fs::path& folder, const std::string& folderName, CollectedFiles& files) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        fs::file_status status = it->symlink_status(ec);
        // Only this entry is passed over: the increment that follows resets ec, so the loop goes
        // on.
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
        struct stat st {};
        // stat follows links where symlink_status did not, so size and times are those of a link's
        // target. When it fails, the file is still listed, with zeros.
        if (::stat(entry.fullPath.c_str(), &st) == 0) {
            entry.lastWrite = st.st_mtim.tv_sec;
            entry.lastWriteNs =
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            entry.size = static_cast<uint64_t>(st.st_size);
        }
        // atoi stops at the first character that is no digit, so "5-2.dat" gets 5 just like
        // "5.dat", and "x.dat" gets 0.
        entry.number = std::atoi(name.c_str());
        files[folderName].push_back(entry);
    }
}

} // namespace

void CollectDataFiles(const std::string& folder, CollectedFiles& files) {
    CollectIn(fs::path(folder), "", files);
}

std::string UploadName(const std::string& fileName) {
    // "<digits>-<digits>.dat" is a file stored beside another of its number.
    const size_t dash = fileName.find('-');
    if (dash == std::string::npos || dash == 0 || fileName.size() < 5 ||
        fileName.compare(fileName.size() - 4, 4, ".dat") != 0)
        return fileName;
    const std::string number = fileName.substr(0, dash);
    // For "5-2.dat" the length is 7 - 4 - 1 - 1 = 1, which gives "2". The checks above put the
    // dash before ".dat", so the length cannot wrap below zero; "5-.dat" gives an empty copy,
    // which digits refuses.
    const std::string copy = fileName.substr(dash + 1, fileName.size() - 4 - dash - 1);
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(number) && digits(copy) ? number + ".dat" : fileName;
}

std::vector<UploadEntry> ChooseUploadFiles(std::vector<DataFileEntry> entries, int maxFiles) {
    // Files of equal number keep the order they were collected in, and that decides which of them
    // goes first.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const DataFileEntry& a, const DataFileEntry& b) { return a.number < b.number; });
    std::vector<UploadEntry> chosen;
    for (const DataFileEntry& entry : entries) {
        // Passed-over duplicates do not use up the limit: 5.dat, 5-2.dat and 6.dat with maxFiles 2
        // give 5.dat and 6.dat.
        if (static_cast<int>(chosen.size()) >= maxFiles) break;
        const std::string name = UploadName(entry.fileName);
        // One name once per upload: the other file goes with the next one.
        if (std::any_of(chosen.begin(), chosen.end(),
                        [&](const UploadEntry& c) { return c.name == name; }))
            continue;
        chosen.push_back({entry.fullPath, name});
    }
    return chosen;
}

std::vector<UploadEntry> ZipDataFiles(const std::vector<UploadEntry>& files,
                                      const std::string& archivePath, ZipProblems* problems) {
    ZipProblems ignored;
    ZipProblems& said = problems ? *problems : ignored;
    std::vector<UploadEntry> added;
    std::error_code ec;
    // An archive an earlier upload left is never sent again: when it cannot
    // go, nothing is.
    if (!fs::remove(archivePath, ec) && ec && ec != std::errc::no_such_file_or_directory) {
        said.archive = "cannot write " + archivePath + ": " + ec.message();
        return added;
    }
    // The archive holds copies of the data files: created private (libzip
    // keeps the mode of the file it replaces), never through a planted link.
    int fd =
        ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        said.archive = "cannot write " + archivePath + ": " + std::strerror(errno);
        return added;
    }
    ::close(fd);
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        // Without an archive to ask, the code from zip_open needs its own zip_error_t; the text is
        // copied before zip_error_fini releases it.
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        said.archive = "cannot write " + archivePath + ": " + zip_error_strerror(&why);
        zip_error_fini(&why);
        fs::remove(archivePath, ec);
        return added;
    }
    for (const UploadEntry& file : files) {
        // Opened now, not when the archive is written: one file this user
        // may not read (root's, after a sync run with sudo) stays out, and
        // the others go.
        std::FILE* in = std::fopen(file.path.c_str(), "rbe");
        if (!in) {
            said.leftOut.push_back(
                {file.path, "cannot read " + file.path + ": " + std::strerror(errno)});
            continue;
        }
        // On success the source owns in and closes it; on failure it is still ours to close.
        zip_source_t* source = zip_source_filep(archive, in, 0, -1);
        if (!source) {
            std::fclose(in);
            said.leftOut.push_back({file.path, "cannot read " + file.path + ": " +
                                                   zip_error_strerror(zip_get_error(archive))});
            continue;
        }
        // Names in files must differ, as ChooseUploadFiles ensures: ZIP_FL_OVERWRITE lets a later
        // file replace an earlier one of the same name.
        zip_int64_t index =
            zip_file_add(archive, file.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // The archive takes over the source only when the add succeeds, so here it must be freed,
        // which closes the file too.
        if (index < 0) {
            zip_source_free(source);
            said.leftOut.push_back({file.path, "cannot add " + file.path +
                                                   " to the archive: " + zip_strerror(archive)});
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        added.push_back(file);
    }
    if (added.empty()) {
        zip_discard(archive);
        fs::remove(archivePath, ec);
        return added;
    }
    // The data is read and compressed only here. A failed close leaves the archive allocated, so
    // its error text is read before zip_discard frees it.
    if (zip_close(archive) != 0) {
        said.archive = "cannot write " + archivePath + ": " + zip_strerror(archive);
        said.leftOut.clear(); // nothing went: the archive says why
        zip_discard(archive);
        added.clear();
        fs::remove(archivePath, ec);
    }
    return added;
}

UploadPackage BuildUploadZip(int maxFiles, const std::string& dataFolder) {
    UploadPackage package;
    package.archivePath = dataFolder + "upload.zip";
    std::error_code ec;
    fs::remove(package.archivePath, ec);

    CollectedFiles files;
    CollectDataFiles(dataFolder, files);
    if (files.empty()) return package;
    // The map is sorted, so this is the folder whose name comes first; a folder is entered only
    // along with a file, so entries is not empty.
    auto& [folderName, entries] = *files.begin();
    package.folderName = folderName;
    for (const UploadEntry& entry :
         ZipDataFiles(ChooseUploadFiles(entries, std::max(maxFiles, 0)), package.archivePath))
        package.fileNames.push_back(entry.name);
    return package;
}

bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // A path that was not there counts as deleted. symlink_status makes a leftover dangling link
    // count as still existing.
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

} // namespace korvi
