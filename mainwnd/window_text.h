// The window's texts as Qt strings, and its log line, for the files of the
// main window.
#pragma once

#include "shell/log_file.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <QString>

#include <string>

namespace korvi {

inline QString Wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

inline QString Wide(TextId id) {
    return Wide(Text(id));
}

inline void LogLine(const std::string& text) {
    LogFile::GetInstance().LogA("%s", text.c_str());
}

} // namespace korvi
