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
};
using CollectedFiles = std::map<std::string, std::vector<DataFileEntry>>;

// The ".dat" files in the folders below folder, by the name of the folder
// that holds them; files directly in folder and names starting with "." are
// passed over, and so is the archive folder.
void CollectDataFiles(const std::string& folder, CollectedFiles& files);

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
