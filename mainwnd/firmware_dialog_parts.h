// What the firmware dialog's two files share.
#pragma once

#include "shell/paths.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <QString>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace korvi::firmware_dialog {

namespace fs = std::filesystem;

// The unpacking shows its texts a moment, as the service's users know it.
inline constexpr int kUnpackPauseMs = 1000;
inline constexpr int kCheckedPauseMs = 200;
// Stored packages after an update: the newest, and one to go back to.
inline constexpr size_t kPackagesKept = 2;

inline QString Wide(TextId id, std::initializer_list<std::wstring> args) {
    return QString::fromStdWString(FormatText(id, args));
}

inline std::string TempFolder() {
    return DataPath("temp/");
}

inline bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace korvi::firmware_dialog
