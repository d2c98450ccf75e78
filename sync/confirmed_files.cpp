/*
 * Keeps a list of data files as one tab-separated line each in a text file, read whole into memory
 * and written back whole. Adding and removing change only the copy in memory, so a change lasts
 * only once the list is saved, and loading drops what was not saved. A file is matched by device,
 * name, size and write time together.
 */
#include "sync/confirmed_files.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korvi {

namespace {

// A line: size, time, device and name, tab-separated; names hold no tab or
// line break (device folders are addresses, files numbers).
bool Printable(const std::string& text) {
    return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

} // namespace

// The folder's name must end in a slash, as the list's name is appended as it stands: "/a/b/"
// gives "/a/b/confirmed.list".
ConfirmedFiles::ConfirmedFiles(std::string dataFolder)
    : path_(std::move(dataFolder) + "confirmed.list") {}

void ConfirmedFiles::Load() {
    files_.clear();
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        ConfirmedFile file;
        std::string size, time;
        // A line short of fields is skipped and the rest still load. The name takes all that is
        // left of the line, so an extra tab ends up in it and Printable() refuses it below.
        if (!std::getline(fields, size, '\t') || !std::getline(fields, time, '\t') ||
            !std::getline(fields, file.device, '\t') || !std::getline(fields, file.name))
            continue;
        char* end = nullptr;
        file.size = std::strtoull(size.c_str(), &end, 10);
        // Text left after the digits, as in "12x", makes the line invalid.
        if (*end != '\0') continue;
        file.lastWriteNs = std::strtoll(time.c_str(), &end, 10);
        if (*end != '\0' || !Printable(file.device) || !Printable(file.name)) continue;
        files_.push_back(file);
    }
}

bool ConfirmedFiles::Save(std::string* why) const {
    if (files_.empty()) {
        // A list that was never written is already in the state wanted, so ENOENT is success.
        if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return true;
        if (why) *why = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (const ConfirmedFile& f : files_)
        text += std::to_string(f.size) + "\t" + std::to_string(f.lastWriteNs) + "\t" + f.device +
                "\t" + f.name + "\n";
    if (WriteFileAtomically(path_, text)) return true;
    if (why) *why = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
}

bool ConfirmedFiles::Contains(const std::string& device, const DataFileEntry& entry) const {
    // A later file under a used number does not match: with "12.dat" listed at 4096 bytes, a
    // "12.dat" of 5000 bytes is not contained.
    return std::find(files_.begin(), files_.end(), ConfirmedEntry(device, entry)) != files_.end();
}

void ConfirmedFiles::Add(const ConfirmedFile& file) {
    // A tab or line break would split the entry when it is read back, so such a file is dropped
    // without a word.
    if (!Printable(file.device) || !Printable(file.name)) return;
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(file);
}

void ConfirmedFiles::Remove(const ConfirmedFile& file) {
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
}

ConfirmedFile ConfirmedEntry(const std::string& device, const DataFileEntry& entry) {
    return {device, entry.fileName, entry.size, entry.lastWriteNs};
}

} // namespace korvi
