/*
 * Keeps a size-limited text log that several threads can share. Log and LogA format a text and
 * hand it to WriteLine, which folds repeats, lets Stamp add time and thread id, and passes the
 * result to Append, which rolls the file over when needed and writes through AppendToFile. Nothing
 * is written before Start has created the file, and Finish closes the log for good. The lock is
 * recursive because Start and Finish call WriteLine while they hold it. Free helpers choose the
 * log's path and strip the token from URLs.
 */
#include "shell/log_file.h"

#include "shell/paths.h"
#include "shell/text.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvi {

namespace {

// Counts the terminating zero, so a text has at most 1023 characters. Stamp uses the same size for
// the whole line, prefix and "\r\n" included, so a text close to that length passes LogA and is
// still dropped there.
constexpr size_t kLineBufferSize = 1024;

unsigned CurrentThreadId() {
    return static_cast<unsigned>(::syscall(SYS_gettid));
}

// The high-resolution counter, in nanoseconds.
long long PerformanceCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// localtime_r fills this call's own tm, so threads do not share a result. Milliseconds are
// truncated: 987654321 ns gives 987.
tm LocalNow(long* milliseconds = nullptr) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    if (milliseconds) *milliseconds = ts.tv_nsec / 1000000;
    return local;
}

// Appends bytes to the file; opens and closes it around the write. The log
// is the user's own (0600), and a link put in its place is not followed.
bool AppendToFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // fsync stands left of && so that it runs even after a failed or short write.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

} // namespace

std::string LogFilePathFor(const std::string& executablePath,
                           const std::string& installedBinFolder) {
    size_t slash = executablePath.rfind('/');
    // A dot counts only inside the file name. In "/opt/a.b/tool" the last dot is at 6 and the name
    // starts at 9, so the suffix is appended; "/opt/tool.bin" gives "/opt/tool_log.txt".
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = executablePath.rfind('.');
    const std::string path = dot == std::string::npos || dot < nameStart
                                 ? executablePath + "_log.txt"
                                 : executablePath.substr(0, dot) + "_log.txt";
    // The folders are compared as exact text, so installedBinFolder must have no trailing "/".
    if (!installedBinFolder.empty() && slash != std::string::npos &&
        executablePath.substr(0, slash) == installedBinFolder)
        return StatePath(path.substr(nameStart));
    return path;
}

std::string ExecutablePath() {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string UrlForLog(const std::string& url) {
    static const std::string kParameter = "authToken=";
    std::string out = url;
    size_t query = out.find('?');
    // Visits every parameter, so a repeated token is emptied too: "?a=1&authToken=xyz&b=2" becomes
    // "?a=1&authToken=&b=2". After an erase, at stands on the next separator or at the end, and
    // the search goes on from there.
    for (size_t at = query; at != std::string::npos && at < out.size(); at = out.find('&', at)) {
        ++at; // past "?" or "&"
        if (out.compare(at, kParameter.size(), kParameter) != 0) continue;
        at += kParameter.size();
        size_t end = out.find_first_of("&#", at);
        out.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return out;
}

LogFile::LogFile(std::string path, LogLimits limits) : path_(std::move(path)), limits_(limits) {}

LogFile::~LogFile() {
    Finish();
}

LogFile& LogFile::GetInstance() {
    // Built in place and never destroyed: threads and static objects that
    // log late in process exit still find a valid object. Its last line is
    // written from an exit handler instead.
    alignas(LogFile) static unsigned char storage[sizeof(LogFile)];
    static LogFile* instance = [] {
        auto* log =
            new (storage) LogFile(LogFilePathFor(ExecutablePath(), KORVI_INSTALLED_BIN_FOLDER));
        std::atexit([] { reinterpret_cast<LogFile*>(storage)->Finish(); });
        return log;
    }();
    // Tries again if the file could not be created earlier. After the exit handler has run,
    // finished_ keeps a late caller from deleting the finished log.
    instance->Start();
    return *instance;
}

bool LogFile::IsStarted() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return started_;
}

void LogFile::Start() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (started_ || finished_ || path_.empty()) return;
    ::unlink(path_.c_str()); // each run starts a new log
    ::unlink((path_ + ".1").c_str());
    size_ = 0;
    last_.clear();
    written_ = 0;
    repeats_ = 0;
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::close(fd);
    // Must be set before the header is written, since WriteLine drops everything until then.
    started_ = true;

    long ms = 0;
    tm now = LocalNow(&ms);
    WriteLine(std::string(45, '='));
    // Built with snprintf, not FormatString: the executable path may be long.
    char header[kLineBufferSize];
    std::snprintf(header, sizeof header,
                  "Log is started on %02u.%02u.%04u, at %02u:%02u:%02u:%03u, executable: %s "
                  "(ProcID: 0x%08x), compile time : %s %s",
                  unsigned(now.tm_mday), unsigned(now.tm_mon + 1), unsigned(now.tm_year + 1900),
                  unsigned(now.tm_hour), unsigned(now.tm_min), unsigned(now.tm_sec), unsigned(ms),
                  ExecutablePath().c_str(), unsigned(::getpid()), __DATE__, __TIME__);
    WriteLine(header);
}

// Also marks a log that never started as finished, so a later Start does nothing. A second call
// writes nothing.
void LogFile::Finish() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (started_) {
        TellRepeats();
        WriteLine("Log finished");
    }
    started_ = false;
    finished_ = true;
}

std::string LogFile::Stamp(const std::string& text) const {
    tm now = LocalNow();
    char line[kLineBufferSize];
    int n = std::snprintf(line, sizeof line, "%02u:%02u:%02u(%lld),thr 0x%08X : %s\r\n",
                          unsigned(now.tm_hour), unsigned(now.tm_min), unsigned(now.tm_sec),
                          PerformanceCounter(), CurrentThreadId(), text.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        return {}; // does not fit: dropped, never cut
    return std::string(line, static_cast<size_t>(n));
}

void LogFile::Append(const std::string& line) {
    if (line.empty()) return;
    // The size_ > 0 test lets a line larger than the whole limit go into an empty file instead of
    // rolling over for nothing. If the rename fails, the line still goes to the current file.
    if (size_ > 0 && size_ + line.size() > limits_.maxBytes) {
        // The full file becomes the older one; the one before it goes.
        if (::rename(path_.c_str(), (path_ + ".1").c_str()) == 0) {
            size_ = 0;
            const std::string note = Stamp("Log continued from " + path_ + ".1");
            if (AppendToFile(path_, note)) size_ += note.size();
        }
    }
    if (AppendToFile(path_, line)) size_ += line.size();
}

void LogFile::TellRepeats() {
    if (repeats_ == 0) return;
    Append(Stamp("(the line above repeated " + std::to_string(repeats_) + " more times)"));
    repeats_ = 0;
}

void LogFile::WriteLine(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!started_) return;
    // With the default limits, three equal lines are written and the next 1000 are only counted;
    // then one note is written and counting starts again from 0. Empty texts are never folded.
    if (!last_.empty() && text == last_ && written_ >= limits_.repeatsWritten) {
        // A line that keeps repeating (a dock poll, a page's flood) is counted.
        if (++repeats_ >= limits_.repeatNote) TellRepeats();
        return;
    }
    if (text != last_) {
        // The note has to come before the new text, because it speaks of "the line above".
        TellRepeats();
        last_ = text;
        written_ = 0;
    }
    ++written_;
    Append(Stamp(text));
}

void LogFile::Log(const wchar_t* format, ...) {
    if (!IsStarted()) return;
    wchar_t buffer[kLineBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, kLineBufferSize, format, args);
    va_end(args);
    // vswprintf returns a negative value when the buffer is too small, whereas vsnprintf in LogA
    // returns the length it would have needed, so LogA tests both.
    if (n < 0) return; // did not fit
    WriteLine(WideToAnsi(std::wstring(buffer, static_cast<size_t>(n))));
}

void LogFile::LogA(const char* format, ...) {
    if (!IsStarted()) return;
    char buffer[kLineBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return; // did not fit
    WriteLine(std::string(buffer, static_cast<size_t>(n)));
}

} // namespace korvi
