/*
 * Checks that changes to an ini file made under its lock file keep what others wrote.
 * UpdateIniFile takes the lock, loads the file, runs the callback on it and saves, so a change
 * starts from the latest content. The tests cover one caller, a caller kept waiting by a lock the
 * test holds, and two processes writing at once.
 */
#include "lock_waiter.h"
#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvi;

TEST(IniUpdate, TheLockFileLiesBesideTheFile) {
    EXPECT_EQ(IniLockPath("/home/u/.local/share/korvi/setting.ini"),
              "/home/u/.local/share/korvi/.setting.ini.lock");
    EXPECT_EQ(IniLockPath("session.ini"), ".session.ini.lock");
}

TEST(IniUpdate, ChangesTheFileAndKeepsTheRest) {
    TempDir dir;
    const std::string path = dir / "setting.ini";
    ASSERT_TRUE(WriteIniValue(L"Setting", L"Dock", L"/dev/ttyUSB0", path));
    EXPECT_TRUE(UpdateIniFile(path, [](IniFile& ini) {
        ini.Set(L"Zebar", L"Number", L"8");
        // The lower-case names are read back below as Setting and Image, so lookups must ignore
        // case.
        ini.Set(L"setting", L"image", L"/tmp/a.rom");
    }));
    EXPECT_EQ(ReadIniValue(path, L"Setting", L"Dock"), L"/dev/ttyUSB0");
    EXPECT_EQ(ReadIniValue(path, L"Setting", L"Image"), L"/tmp/a.rom");
    EXPECT_EQ(ReadIniValue(path, L"Zebar", L"Number"), L"8");
    EXPECT_TRUE(std::filesystem::exists(dir / ".setting.ini.lock"));

    // A missing file is made; a missing folder is not, and nothing is changed.
    EXPECT_TRUE(UpdateIniFile(dir / "new.ini", [](IniFile& ini) { ini.Set(L"A", L"B", L"C"); }));
    EXPECT_EQ(ReadIniValue(dir / "new.ini", L"A", L"B"), L"C");
    bool changed = false;
    // The lock file would lie in the missing folder too, so the update fails before the callback
    // runs.
    EXPECT_FALSE(UpdateIniFile(dir / "no-folder/x.ini", [&](IniFile&) { changed = true; }));
    EXPECT_FALSE(changed);
}

TEST(IniUpdate, WaitsForTheHolderOfTheLock) {
    TempDir dir;
    const std::string path = dir / "setting.ini", lockPath = IniLockPath(path);
    ASSERT_TRUE(WriteIniValue(L"Setting", L"Dock", L"/dev/ttyUSB0", path));
    FileLock other;
    ASSERT_EQ(other.Lock(lockPath, 0), FileLock::Result::Locked);

    // Held for the whole wait: nothing is changed.
    bool changed = false;
    EXPECT_FALSE(UpdateIniFile(
        path, [&](IniFile&) { changed = true; }, 100));
    EXPECT_FALSE(changed);

    // Let go after the holder's change: the waiter loads that, then changes.
    bool updated = false;
    std::thread waiter([&] {
        updated = UpdateIniFile(path, [](IniFile& ini) { ini.Set(L"Zebar", L"Number", L"9"); });
    });
    // Two opens are the holder's own and the waiter's. The result is only asserted after the join,
    // because leaving the test with a joinable thread would end the program.
    const bool waiting = WaitForOpens(lockPath, 2);
    // Loads and saves directly, as this test already holds the lock and UpdateIniFile would wait
    // for it. Had the waiter loaded the file before getting the lock, its save would drop
    // Language.
    IniFile held;
    held.Load(path);
    held.Set(L"Setting", L"Language", L"en");
    EXPECT_TRUE(held.Save(path));
    other.Unlock();
    waiter.join();
    ASSERT_TRUE(waiting) << "the change never waited for the lock";
    EXPECT_TRUE(updated);
    EXPECT_EQ(ReadIniValue(path, L"Setting", L"Language"), L"en");
    EXPECT_EQ(ReadIniValue(path, L"Zebar", L"Number"), L"9");
    EXPECT_EQ(ReadIniValue(path, L"Setting", L"Dock"), L"/dev/ttyUSB0");
}

// The window and korvi-cli: two processes that each write keys of their own
// into one file, many times and at once.
TEST(IniUpdate, TwoProcessesWritingAtOnceLoseNoKey) {
    TempDir dir;
    const std::string path = dir / "setting.ini";
    constexpr int kWrites = 150;
    const wchar_t* const sections[] = {L"Window", L"Cli"};
    // A starting gate: read blocks until every copy of the writing end is closed. Each child
    // closes its own and the parent closes the last one after both forks, so neither child starts
    // early.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (const wchar_t* section : sections) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1); // both begin when the pipe closes
            // Any number of failures becomes exit status 1. _exit skips the exit handlers and the
            // stdio buffers the child inherited from the test program.
            int failed = 0;
            for (int n = 0; n < kWrites; ++n)
                if (!WriteIniValue(section, L"Key" + std::to_wstring(n), std::to_wstring(n), path))
                    ++failed;
            ::_exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    // Both writers must have ended before the file is loaded, or keys still to come would count as
    // lost.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    int lost = 0;
    // If one process saved a copy loaded before the other's write, that write's key would vanish
    // here. A wrong value counts as well: Key7 must hold 7.
    for (const wchar_t* section : sections)
        for (int n = 0; n < kWrites; ++n)
            if (ini.Get(section, L"Key" + std::to_wstring(n)) != std::to_wstring(n)) ++lost;
    EXPECT_EQ(lost, 0) << "of " << 2 * kWrites << " keys";
}
