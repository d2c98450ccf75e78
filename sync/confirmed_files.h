// The data files the service has confirmed that are still on disk: their
// archive copy or their delete failed (a full disk, a folder that cannot be
// written), or the program ended between the service's answer and the
// delete. They are listed in "confirmed.list" of the data folder, so that no
// upload sends them again, and put away (archived, deleted) at the next one.
#pragma once

#include "cloud/upload_package.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

struct ConfirmedFile {
    std::string device; // the device folder's name
    std::string name;   // the file's name in it
    uint64_t size = 0;  // with the time, what tells this file from a later one
    int64_t lastWriteNs = 0;
    bool operator==(const ConfirmedFile&) const = default;
};

class ConfirmedFiles {
public:
    explicit ConfirmedFiles(std::string dataFolder);

    // Reads the list; an unreadable or missing one is empty.
    void Load();
    // Writes the list (synced, renamed into place; removed when empty);
    // false when that failed, with why.
    bool Save(std::string* why = nullptr) const;

    bool Contains(const std::string& device, const DataFileEntry& entry) const;
    void Add(const ConfirmedFile& file);
    void Remove(const ConfirmedFile& file);
    const std::vector<ConfirmedFile>& Files() const { return files_; }

private:
    std::string path_;
    std::vector<ConfirmedFile> files_;
};

// The entry as the list holds it.
ConfirmedFile ConfirmedEntry(const std::string& device, const DataFileEntry& entry);

} // namespace korvi
