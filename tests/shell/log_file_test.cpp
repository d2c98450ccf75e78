/*
 * Runs the log against real files in temporary folders and reads the files back to judge what was
 * written. The helpers split a file into lines and separate each line's prefix from its message,
 * so most checks compare message text and a line count. Those counts include two header lines
 * written by Start, and a closing line once the log has been finished or destroyed. Several tests
 * therefore put the log in an inner scope and read the file after it ends. The remaining tests
 * cover how log paths are chosen and how a URL is stripped before logging.
 */
#include "shell/log_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace korvi;

namespace {

// The parentheses around the digits after the time are escaped because they are literal text in
// the line. The thread id must be exactly eight upper-case hex digits, which ThreadId relies on
// when it takes a fixed width.
const std::string kPrefix = R"(\d\d:\d\d:\d\d\(\d+\),thr 0x[0-9A-F]{8} : )";

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    // getline splits at the line feed only, so the carriage return before it stays on each line.
    // The format test needs it there, and Message removes it. The line feed that ends the file
    // adds no empty entry.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The message part of a line, after the time stamp and thread id.
std::string Message(const std::string& line) {
    // The first separator is the one that ends the prefix. The header's own text contains "compile
    // time : ", and searching from the back would cut it there.
    size_t at = line.find(" : ");
    std::string text = at == std::string::npos ? line : line.substr(at + 3);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string ThreadId(const std::string& line) {
    size_t at = line.find(",thr 0x");
    // The marker ",thr 0x" is 7 characters long, so the id begins 7 past its start. The line must
    // carry the prefix, as the search result is used directly.
    return line.substr(at + 7, 8);
}

} // namespace

TEST(LogFile, HeaderLinesAndLineFormat) {
    TempDir dir;
    const std::string path = dir / "app_log.txt";
    {
        // The scope ends the log before the file is read, because its destruction writes "Log
        // finished".
        LogFile log(path);
        log.LogA("nothing yet %d", 1); // not started: not written
        log.Start();
        log.LogA("count %d of %s", 3, "sync");
        log.Log(L"wide %ls %d", L"text", 7);
    }
    std::string content = ReadFile(path);
    EXPECT_EQ(content.find("nothing yet"), std::string::npos);
    std::vector<std::string> lines = Lines(path);
    // Two header lines, two logged texts and the closing line make five; the text logged before
    // Start adds none.
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex(kPrefix + ".*\r"))) << line;
    EXPECT_EQ(Message(lines[0]), std::string(45, '='));
    // The day in the compile time may be padded with a space, as in "Jan  5", hence the class that
    // takes a space or a digit.
    EXPECT_TRUE(std::regex_match(
        Message(lines[1]),
        std::regex(R"(Log is started on \d\d\.\d\d\.\d{4}, at \d\d:\d\d:\d\d:\d{3}, )"
                   R"(executable: /.+ \(ProcID: 0x[0-9a-f]{8}\), )"
                   R"(compile time : [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)")))
        << lines[1];
    EXPECT_EQ(Message(lines[2]), "count 3 of sync");
    EXPECT_EQ(Message(lines[3]), "wide text 7");
    EXPECT_EQ(Message(lines[4]), "Log finished");
}

TEST(LogFile, TextsThatDoNotFitAreDroppedNotCut) {
    TempDir dir;
    const std::string path = dir / "log.txt";
    LogFile log(path);
    log.Start();
    // With three digits in the parentheses the prefix is 31 characters long. The 1000-character
    // text then needs 1031 and is dropped, while the 900-character one needs 931 and is kept.
    const std::string longText(1100, 'x');
    const std::wstring longWide(1100, L'y');
    // Fits the formatting buffer but not the line with its prefix.
    const std::string nearlyFull(1000, 'z');
    const std::string fits(900, 'f');
    log.LogA("%s", longText.c_str());
    log.Log(L"%ls", longWide.c_str());
    log.LogA("%s", nearlyFull.c_str());
    log.WriteLine(longText);
    log.LogA("%s", fits.c_str());
    std::vector<std::string> lines = Lines(path);
    // The log is still open, so there is no closing line: two headers plus the one text that fits.
    // It also shows that a dropped text leaves no partial line and does not stop later ones.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Message(lines[2]), fits);
}

TEST(LogFile, OutsideTextIsWrittenUnchanged) {
    TempDir dir;
    const std::string path = dir / "log.txt";
    LogFile log(path);
    log.Start();
    // The percent signs arrive as an argument, not as the format. If the text were formatted a
    // second time, %s and %n would read arguments that do not exist.
    log.LogA("%s", "100% done %s %n");
    log.Log(L"%ls", L"同步成功 50%");
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Message(lines[2]), "100% done %s %n");
    EXPECT_EQ(Message(lines[3]), "同步成功 50%"); // UTF-8 in the file
}

TEST(LogFile, LinesOfOtherThreadsCarryTheirOwnId) {
    TempDir dir;
    const std::string path = dir / "log.txt";
    LogFile log(path);
    log.Start();
    log.LogA("%s", "ui");
    // Joining before the file is read makes the worker's line certain to be the fourth. The main
    // thread is still alive, so its id cannot have been reused for the worker.
    std::thread worker([&] { log.LogA("%s", "worker"); });
    worker.join();
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(ThreadId(lines[0]), ThreadId(lines[2]));
    EXPECT_NE(ThreadId(lines[2]), ThreadId(lines[3]));
}

TEST(LogFile, EachRunStartsAFreshFile) {
    TempDir dir;
    const std::string path = dir / "log.txt";
    {
        LogFile first(path);
        first.Start();
        first.LogA("%s", "first run");
    }
    {
        LogFile second(path);
        second.Start();
        second.LogA("%s", "second run");
    }
    std::vector<std::string> lines = Lines(path);
    // Two headers, one message and the closing line of the second run. Appending to the first
    // run's file would give eight.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Message(lines[0]), std::string(45, '='));
    EXPECT_EQ(Message(lines[2]), "second run");
    EXPECT_EQ(Message(lines[3]), "Log finished");
}

TEST(LogFile, NothingIsLoggedWhenTheFileCannotBeCreatedOrAfterFinish) {
    TempDir dir;
    // The parent folder does not exist, so the file cannot be created and the log stays unstarted.
    LogFile missing(dir / "no-such-folder/log.txt");
    missing.Start();
    EXPECT_FALSE(missing.IsStarted());
    missing.LogA("%s", "lost"); // no crash, nothing written

    const std::string path = dir / "log.txt";
    LogFile log(path);
    log.Start();
    log.Finish();
    log.LogA("%s", "too late");
    log.Start(); // a finished log does not start again
    // Two headers and the closing line. Neither the late text nor the second Start, which would
    // have written new headers, adds to them.
    EXPECT_EQ(Lines(path).size(), 3u);
}

TEST(LogFile, FileNameFollowsTheExecutable) {
    struct Case {
        const char* executable;
        const char* log;
    };
    // Only an extension in the last path component is replaced: the dot in "v1.2" belongs to a
    // folder and stays, and "my.tool.exe" loses just ".exe".
    const Case cases[] = {
        {"/usr/bin/korvi", "/usr/bin/korvi_log.txt"},
        {"/opt/korvi/tool.bin", "/opt/korvi/tool_log.txt"},
        {"/opt/v1.2/korvi", "/opt/v1.2/korvi_log.txt"},
        {"/home/a/my.tool.exe", "/home/a/my.tool_log.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFilePathFor(c.executable), c.log) << c.executable;
    EXPECT_EQ(LogFilePathFor(ExecutablePath()).find("shell_tests_log.txt") != std::string::npos,
              true);
}

// Installed, the program may not write beside itself (nor should root fill
// /usr/bin): its log goes to the user's state folder, made private.
TEST(LogFile, AnInstalledProgramLogsInTheUsersStateFolder) {
    TempDir state;
    // The variable must be set before the first path is asked for, since the state folder is
    // derived from it at that moment.
    ScopedEnv xdg("XDG_STATE_HOME", state.Path().c_str());
    const std::string folder = state.Path() + "/korvi";
    const struct {
        const char* executable;
        const char* installedIn;
        std::string log;
    } cases[] = {
        {"/usr/bin/korvi", "/usr/bin", folder + "/korvi_log.txt"},
        {"/usr/bin/korvi-cli", "/usr/bin", folder + "/korvi-cli_log.txt"},
        {"/usr/local/bin/korvi", "/usr/bin", "/usr/local/bin/korvi_log.txt"},
        {"/usr/bin/sub/korvi", "/usr/bin", "/usr/bin/sub/korvi_log.txt"},
        {"/work/build/bin/korvi", "", "/work/build/bin/korvi_log.txt"},
    };
    // The program counts as installed only when its own folder equals the given one:
    // "/usr/bin/sub" does not match "/usr/bin", and an empty install folder matches nothing here.
    for (const auto& c : cases)
        EXPECT_EQ(LogFilePathFor(c.executable, c.installedIn), c.log) << c.executable;
    struct stat st {};
    // The test never creates this folder itself, so its existence shows that asking for the log
    // path made it.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LogFile, UrlsAreLoggedWithoutTheToken) {
    struct Case {
        const char* url;
        const char* logged;
    };
    // The parameter's value is removed up to the next "&", the "#" or the end, and its name stays.
    // The name must match in full and stand in the query, so "myauthToken" and the same text in
    // the path are left alone.
    const Case cases[] = {
        {"http://h/upload2?appType=1&authToken=SECRET&socialType=2&deviceType=abc",
         "http://h/upload2?appType=1&authToken=&socialType=2&deviceType=abc"},
        {"http://h/health/all?authToken=SECRET", "http://h/health/all?authToken="},
        {"http://h/p?x=1&authToken=SECRET#top", "http://h/p?x=1&authToken=#top"},
        {"http://h/p?myauthToken=keep", "http://h/p?myauthToken=keep"},
        {"http://h/authToken=path", "http://h/authToken=path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlForLog(c.url), c.logged) << c.url;
}

TEST(LogFile, TheLogIsPrivateAndALinkPutInItsPlaceIsNotFollowed) {
    TempDir dir;
    const std::string path = dir / "korvi_log.txt", outside = dir / "outside.txt";
    Touch(outside, "someone else's file");
    LogFile log(path);
    log.Start();
    log.LogA("%s", "first line");
    struct stat st {};
    // lstat reports on the path itself, so a link there would not pass for a private file. The
    // mask 07777 also covers the set-id and sticky bits, which must be clear.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The log swapped for a link while the program runs.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(outside, path);
    // This line is logged after the swap; had the log followed the link, the text would have ended
    // up in the outside file.
    log.LogA("%s", "second line");
    EXPECT_EQ(ReadFile(outside), "someone else's file");
}

// A log left running for weeks stays bounded: past its limit the file
// becomes "<log>.1" (the one there before is dropped) and a new one begins;
// a line that keeps repeating is written a few times, then counted.
TEST(LogFile, StaysWithinItsLimitAndCountsRepeatedLines) {
    TempDir dir;
    const std::string path = dir / "app_log.txt";
    constexpr size_t kLimit = 8 * 1024;
    {
        LogFile log(path, {kLimit, 2, 50});
        log.Start();
        // At roughly 50 bytes a line, 2000 lines come to about 100 KB, far past the 8 KB limit, so
        // the file is replaced many times over.
        for (int n = 0; n < 2000; ++n)
            log.LogA("line %d of a flood", n);
        for (int n = 0; n < 120; ++n)
            log.LogA("the dock is there");
        // A different text ends the run of repeats, which makes the log write the count still
        // outstanding before it.
        log.LogA("after the repeats");
        EXPECT_LE(std::filesystem::file_size(path), kLimit);
        // file_size throws when the file is missing, so this also requires that the older file
        // exists.
        EXPECT_LE(std::filesystem::file_size(path + ".1"), kLimit);
    }
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. The exact list shows that only one older file is
    // kept, however often the log was replaced.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"app_log.txt", "app_log.txt.1"}));

    std::vector<std::string> messages;
    for (const std::string& line : Lines(path))
        messages.push_back(Message(line));
    // The newest lines are in the current file, each once.
    const auto at = std::find(messages.begin(), messages.end(), "the dock is there");
    ASSERT_NE(at, messages.end());
    EXPECT_EQ(std::vector<std::string>(at, messages.end()),
              (std::vector<std::string>{"the dock is there", "the dock is there",
                                        "(the line above repeated 50 more times)",
                                        "(the line above repeated 50 more times)",
                                        "(the line above repeated 18 more times)",
                                        "after the repeats", "Log finished"}));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "line 1999 of a flood"), messages.end());
    // A new run begins afresh, the older file of the last run gone too.
    {
        LogFile again(path, {kLimit, 2, 50});
        again.Start();
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));
}
