// What exports cut off (killed, or the machine stopped) left beside their
// target, found and removed by the next export to that target:
//   ".<target>.korvi-export-<pid>.part", the named file of an export where
//   the file system has no unnamed files (see export_file.h), when no export
//   holds its lock and no process of that id runs (this one's aside);
//   ".<target>.XXXXXX" and ".<target>.XXXXXX.XXXXXX", the files of earlier
//   versions (their mkstemp file and libzip's beside it), only when they can
//   be told for certain: a regular file of this user's with mode 0600, one
//   link, empty or starting as a zip does, that no process this user can see
//   has open. Anything else is left alone.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// The paths removed.
std::vector<std::string> RemoveExportLeftovers(const std::string& targetPath);

} // namespace korvi
