// The program's log: one plain-text file per run next to the executable.
// Any thread may log; every line is opened, appended, flushed and closed
// under the lock so that the file stays useful after a crash.
#pragma once

#include <mutex>
#include <string>

namespace korvi {

// How far a log may grow: past maxBytes the file becomes "<path>.1" (an
// older one there is dropped) and a new one is begun, so a program left open
// for weeks keeps at most twice that. A line that repeats the one before is
// written repeatsWritten times; further repeats are counted instead, and
// told as "... repeated N more times" once another line comes (or every
// repeatNote repeats).
struct LogLimits {
    size_t maxBytes = 5 * 1024 * 1024;
    long repeatsWritten = 3;
    long repeatNote = 1000;
};

class LogFile {
public:
    // A log at the given path; nothing is written until the first line.
    explicit LogFile(std::string path, LogLimits limits = {});
    // Writes "Log finished" when the log was started.
    virtual ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The process-wide log next to the executable, started on every call
    // until its file could be created. Lives until process exit, when it
    // writes its last line; later calls log nothing.
    static LogFile& GetInstance();

    // Formats into at most 1023 characters; a text that does not fit is
    // dropped, not cut. Pass texts from outside as arguments of "%s"/"%ls",
    // never as the format. Wide formats take "%ls" for wide texts.
    void Log(const wchar_t* format, ...);
    void LogA(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One line with time stamp and thread id; dropped when the whole line
    // does not fit in 1024 bytes.
    void WriteLine(const std::string& text);

    // Deletes an earlier run's file, creates the file and writes the header.
    // Does nothing when already started or finished.
    void Start();
    // Writes "Log finished"; nothing is logged afterwards.
    void Finish();
    bool IsStarted() const;
    const std::string& Path() const { return path_; }

private:
    // Appends a whole line, beginning a new file first when it would pass
    // the limit.
    void Append(const std::string& line);
    // Tells the repeats of the last line not written, if any.
    void TellRepeats();
    std::string Stamp(const std::string& text) const;

    std::string path_;
    LogLimits limits_;
    mutable std::recursive_mutex lock_;
    bool started_ = false;
    bool finished_ = false;
    size_t size_ = 0;  // bytes in the current file
    std::string last_; // the text of the last line
    long written_ = 0; // times it was written in a row
    long repeats_ = 0; // times it came again since then, not yet told
};

// The log file of an executable: its path with everything from the last "."
// of the file name replaced by "_log.txt" ("_log.txt" appended when the name
// has no "."). An installed program (one run from installedBinFolder) may not
// write beside itself: its log of that name is in the user's state folder
// (StatePath).
std::string LogFilePathFor(const std::string& executablePath,
                           const std::string& installedBinFolder = {});

// The running executable's full path.
std::string ExecutablePath();

// A URL as it may be logged: the value of its "authToken" query parameter
// left out.
std::string UrlForLog(const std::string& url);

} // namespace korvi
