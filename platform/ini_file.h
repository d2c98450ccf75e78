// INI files as the Windows profile-string functions keep them: sections and
// keys compared without case, stored as UTF-16LE with the byte order mark
// FF FE (UTF-8 files are read too), written whole to a temporary file and
// renamed, so a crash never leaves half a file. Every value reads back as it
// was set: one that holds a line break or other control character, blanks at
// either end, or enclosing quotes is stored quoted with backslash escapes, so
// no value can ever make a key or section of its own.
//
// Several programs write the same files (the window and korvi-cli): every
// change of a file is a load, change and save under the file's lock
// (UpdateIniFile), so no program undoes the keys another just wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvi {

class IniFile {
public:
    // False when the file is missing or unreadable (the object is then empty).
    bool Load(const std::string& path);
    // The value, without surrounding blanks; fallback when missing.
    std::wstring Get(const std::wstring& section, const std::wstring& key,
                     const std::wstring& fallback = {}) const;
    // Replaces the value in place, or adds the key (and its section).
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    // UTF-16LE with BOM, CR LF lines, mode 0600, atomically.
    bool Save(const std::string& path) const;

private:
    std::vector<std::wstring> lines_;
};

// How long a change waits for another program's change of the same file.
inline constexpr int kIniLockWaitMs = 10 * 1000;

// The lock file of an INI file: ".<name>.lock" beside it. The INI file
// itself is replaced at every save, so a lock on it would lock nothing.
std::string IniLockPath(const std::string& path);

// Takes the file's lock (waiting at most waitMs while another holds it),
// loads the file (a missing one is empty), lets change alter it, saves it
// and lets the lock go. False, with nothing written, when the lock cannot
// be had or the save fails.
bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change,
                   int waitMs = kIniLockWaitMs);

// Why the file at path cannot be read as an INI file ("not a file", the
// system's reason); empty when it can, or when there is none (a missing file
// is an empty one).
std::string IniReadProblem(const std::string& path);

// Reads one value from a file.
std::wstring ReadIniValue(const std::string& file, const std::wstring& section,
                          const std::wstring& key, const std::wstring& fallback = {});
// Writes one value into a file, creating the file when missing
// (UpdateIniFile).
bool WriteIniValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                   const std::string& file);
bool WriteIniValue(const std::wstring& section, const std::wstring& key, const std::string& value,
                   const std::string& file);

} // namespace korvi
