// korvi-cli export stopped in the middle of a large zip, by SIGKILL or by
// SIGTERM: the folder of the zip holds what it held before and nothing else,
// where the file system has unnamed files and where it has none (the export
// names its file then, and the next export removes what a kill left).
#include "archive_reading.h"
#include "refused_tmpfile.h"
#include "sync/export_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Bytes that do not compress: the zip grows as fast as it is written.
std::string Noise(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&bytes[i], &state, 8);
    }
    return bytes;
}

// korvi-cli export ZIP as a child of this process, with O_TMPFILE refused
// in it when asked; its output goes to outPath.
pid_t StartExport(const std::string& zip, bool refuseTmpfile, const std::string& outPath) {
    std::vector<std::string> args{KORVI_CLI_PATH, "export", zip};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(120);
    if (refuseTmpfile && !RefuseTmpfile()) ::_exit(121);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(122);
}

// The size of the largest file in folder that process pid has open; -1
// when the process has ended.
long long LargestOpenFileIn(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    long long largest = 0;
    bool seen = false;
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        seen = true;
        std::error_code linkError;
        // An unnamed file reads "<folder>/#<inode> (deleted)".
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        struct stat st {};
        if (linkError || target.rfind(folder + "/", 0) != 0 ||
            ::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        largest = std::max<long long>(largest, st.st_size);
    }
    return seen ? largest : -1;
}

struct Ended {
    bool signalled = false;
    int code = -1; // the signal, or the exit status
};

Ended Reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {};
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

class ExportKillTest : public testing::Test {
protected:
    void SetUp() override {
        // Four files of 8 MiB: a zip of 32 MiB, written over many writes.
        for (int i = 1; i <= 4; ++i)
            Touch(DataFolder() + "archive/A1B2C3D4E5F6/2026-02-0" + std::to_string(i) + "/" +
                      std::to_string(i) + ".dat",
                  Noise(8u << 20, static_cast<uint64_t>(i)));
    }
    std::string DataFolder() const { return data_.Path() + "/korvi/"; }

    TempDir data_, logs_;
    ScopedEnv xdg_{"XDG_DATA_HOME", data_.Path().c_str()};
    ScopedEnv english_{"LC_ALL", "C.UTF-8"};
};

TEST_F(ExportKillTest, AnExportStoppedMidWriteLeavesOnlyWhatWasThere) {
    if (!CanRefuseTmpfile()) GTEST_SKIP() << "no seccomp filter for this architecture";
    struct Case {
        const char* name;
        bool refuseTmpfile; // as on a file system without unnamed files
        int signal;
        bool partLeft; // the named file stays, for the next export to remove
    };
    const Case cases[] = {
        {"unnamed file, SIGKILL", false, SIGKILL, false},
        {"unnamed file, SIGTERM", false, SIGTERM, false},
        {"named file, SIGKILL", true, SIGKILL, true},
        {"named file, SIGTERM", true, SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string zip = out / "export.zip";
        Touch(zip, "an older export");
        Touch(out / "notes.txt", "the user's own");
        const std::vector<std::string> before = NamesIn(out.Path());

        const pid_t pid = StartExport(zip, c.refuseTmpfile, logs_ / "killed.out");
        ASSERT_GT(pid, 0);
        // Stopped once the zip it writes beside the target is 1 MiB of 32.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        long long size = 0;
        while ((size = LargestOpenFileIn(pid, out.Path())) >= 0 && size < (1 << 20) &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(1000);
        ::kill(pid, c.signal);
        const Ended ended = Reap(pid);
        ASSERT_GE(size, 1 << 20) << "the export wrote no zip in " << out.Path() << ":\n"
                                 << ReadFile(logs_ / "killed.out");
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(ended.signalled && ended.code == SIGKILL);
        } else { // cancelled: korvi-cli's status for SIGTERM
            EXPECT_FALSE(ended.signalled);
            EXPECT_EQ(ended.code, 1) << ReadFile(logs_ / "killed.out");
        }

        std::vector<std::string> left = before;
        const std::string part = korvi::ExportPartName("export.zip", pid);
        if (c.partLeft) left.push_back(part);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(NamesIn(out.Path()), left);
        EXPECT_EQ(ReadFile(zip), "an older export");
        if (c.partLeft) {
            EXPECT_EQ(fs::status(out / part).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }

        // The next export removes what the kill left and writes the whole zip.
        const pid_t next = StartExport(zip, c.refuseTmpfile, logs_ / "next.out");
        ASSERT_GT(next, 0);
        const Ended nextEnded = Reap(next);
        EXPECT_TRUE(!nextEnded.signalled && nextEnded.code == 0) << ReadFile(logs_ / "next.out");
        EXPECT_EQ(NamesIn(out.Path()), before);
        const auto contents = ZipContents(zip);
        EXPECT_EQ(contents.size(), 4u);
        for (const auto& [name, bytes] : contents)
            EXPECT_EQ(bytes, ReadFile(DataFolder() + "archive/" + name)) << name;
        EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}
