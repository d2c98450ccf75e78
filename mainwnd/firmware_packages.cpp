/*
 * Finds stored packages by file name alone, without opening them. Both functions read the folder
 * anew at each call, so they see files added or removed in between.
 */
#include "mainwnd/firmware_packages.h"

#include "shell/log_file.h"
#include "shell/paths.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvi {

namespace fs = std::filesystem;

namespace {

// The firmware packages in the data folder ("korvi_<n>", up to six digits),
// each with its version.
std::vector<std::pair<int, fs::path>> StoredPackages() {
    std::vector<std::pair<int, fs::path>> packages;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(DataPath(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("korvi_", 0) != 0 || name.size() == 6) continue;
        const std::string digits = name.substr(6);
        // At most six digits keeps std::stoi within int: 999999 is the highest version.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
            continue;
        packages.emplace_back(std::stoi(digits), entry.path());
    }
    return packages;
}

} // namespace

int NewestStoredPackage() {
    int newest = -1;
    for (const auto& [version, path] : StoredPackages())
        newest = std::max(newest, version);
    return newest;
}

void KeepNewestPackages(size_t count) {
    auto packages = StoredPackages();
    std::set<int, std::greater<>> versions;
    for (const auto& package : packages)
        versions.insert(package.first);
    if (versions.size() <= count) return;
    // The set runs from high to low without duplicates: for 9, 7, 5, 3 and a count of 2 this is 5,
    // so 5 and 3 go. The size check above keeps it off the end.
    const int newestRemoved = *std::next(versions.begin(), static_cast<long>(count));
    for (const auto& [version, path] : packages) {
        if (version > newestRemoved) continue;
        std::error_code ec;
        // Directories are skipped, as remove would delete an empty one; a link is judged and
        // removed itself, not its target.
        if (!fs::is_directory(fs::symlink_status(path, ec)) && fs::remove(path, ec))
            LogFile::GetInstance().LogA("old rom package removed: %s",
                                        path.filename().string().c_str());
    }
}

} // namespace korvi
