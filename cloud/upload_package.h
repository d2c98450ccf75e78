// The upload package: the ring's data files, found in their device folders
// below the data folder, and up to ten of one folder zipped into
// "upload.zip" for the analysis upload.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace korvi {

// The folder of the data folder that holds the user's own copies of confirmed
// data files; they are never collected for an upload again.
inline constexpr char kArchiveFolderName[] = "archive";

struct DataFileEntry {
    std::string fullPath;
    std::string fileName; // "12.dat"
    std::time_t lastWrite = 0;
    int32_t number = 0; // the name up to its first "."
    uint64_t size = 0;
    int64_t lastWriteNs = 0; // the modification time to the nanosecond
};
using CollectedFiles = std::map<std::string, std::vector<DataFileEntry>>;

// The ".dat" files in the folders below folder, by the name of the folder
// that holds them; files directly in folder and names starting with "." are
// passed over, and so is the archive folder.
void CollectDataFiles(const std::string& folder, CollectedFiles& files);

// The name a data file has inside an upload. A file the ring gave a number
// that another waiting file had is stored as "5-2.dat" beside "5.dat"; the
// service knows files only as "<number>.dat", so that is its name there too
// (two such files go in different uploads).
std::string UploadName(const std::string& fileName);

// One file of an upload: where it is, and its name in the archive.
struct UploadEntry {
    std::string path;
    std::string name;
};

// Why files stayed out of an upload.
struct ZipProblems {
    struct LeftOut {
        std::string path;
        std::string why; // "cannot read PATH: why"
    };
    std::vector<LeftOut> leftOut; // files that could not go in; the others did
    std::string archive;          // "cannot write PATH: why": nothing went in
};

// Zips the files (deflated, each under its name) into archivePath, made
// anew (0600, never through a link). The entries that went in; none when
// the archive could not be written (no archive is left then). A file that
// cannot be read is left out; problems, when given, tells which and why.
std::vector<UploadEntry> ZipDataFiles(const std::vector<UploadEntry>& files,
                                      const std::string& archivePath,
                                      ZipProblems* problems = nullptr);

// The files of one upload: the first maxFiles (by number) of entries whose
// upload names differ.
std::vector<UploadEntry> ChooseUploadFiles(std::vector<DataFileEntry> entries, int maxFiles);

struct UploadPackage {
    std::string archivePath;            // folder + "upload.zip"
    std::string folderName;             // empty when no data file was found
    std::vector<std::string> fileNames; // the files in the archive, in order
};
// Zips the first maxFiles files (by number) of the first device folder.
UploadPackage BuildUploadZip(int maxFiles, const std::string& dataFolder);

// Removes a folder and everything in it; links are removed, not followed.
bool DeleteFolderTree(const std::string& path);

} // namespace korvi
