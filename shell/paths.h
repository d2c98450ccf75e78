// The per-user data folder and the paths of the files kept in it.
#pragma once

#include <string>

namespace korvi {

// $XDG_DATA_HOME (or ~/.local/share) + "/korvi/", always ending in "/".
std::string DataFolder();

// DataFolder() + name, after making sure the folder exists. An empty name
// gives the folder itself. The folder is private to the user (0700): it holds
// health data and the session.
std::string DataPath(const std::string& name = {});

// $XDG_STATE_HOME (or ~/.local/state) + "/korvi/" + name, after making sure
// the folder exists (0700): where an installed korvi keeps its log.
std::string StatePath(const std::string& name);

// DataFolder() + "korvi_<version>": a downloaded firmware package.
std::string RomFilePath(int version);

// True when path names a directory, else whether creating it (one level,
// mode 0700) succeeded.
bool EnsureFolder(const std::string& path);

} // namespace korvi
