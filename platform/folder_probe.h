// Whether files can be written into a folder, tried with a real file.
#pragma once

#include <string>

namespace korvi {

struct FolderProbe {
    bool exists = false;
    bool writable = false;  // a new file could be made there (and was removed)
    bool creatable = false; // missing, and its nearest existing parent lets it be made
    int error = 0;          // errno of the step that failed
    std::string blocker;    // the path that failed: the folder or the parent
};

// Writes a uniquely named empty file into folder (O_EXCL) and removes it.
// A missing folder is not made: its nearest existing parent is checked.
FolderProbe ProbeFolder(const std::string& folder);

} // namespace korvi
