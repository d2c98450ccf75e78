#include "platform/file_lock.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvi;

TEST(FileLock, OneHolderAtATimeWithinAProcess) {
    TempDir dir;
    const std::string path = dir / "lock";
    FileLock first, second;
    ASSERT_EQ(first.Lock(path, 0), FileLock::Result::Locked);
    int told = 0;
    EXPECT_EQ(second.Lock(path, 120, [&] { ++told; }), FileLock::Result::TimedOut);
    EXPECT_EQ(told, 1); // said once, however long the wait
    EXPECT_FALSE(second.Held());

    std::atomic<bool> cancel{true};
    EXPECT_EQ(second.Lock(path, -1, {}, &cancel), FileLock::Result::Cancelled);

    // Let go by one holder, taken by the one that waits.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.Unlock();
    });
    EXPECT_EQ(second.Lock(path, -1), FileLock::Result::Locked);
    release.join();
    EXPECT_TRUE(second.Held());
}

TEST(FileLock, AnotherProcessHoldsItUntilItEnds) {
    TempDir dir;
    const std::string path = dir / "lock";
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(finish[1]); // so that the parent's close is the end of the pipe
        ::close(ready[0]);
        FileLock held;
        const char ok = held.Lock(path, 0) == FileLock::Result::Locked ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char done;
        (void)!::read(finish[0], &done, 1); // holds it until told, then ends
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    FileLock mine;
    EXPECT_EQ(mine.Lock(path, 100), FileLock::Result::TimedOut);
    ::close(finish[1]); // the child ends; its lock goes with it
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mine.Lock(path, 0), FileLock::Result::Locked);
    ::close(ready[0]);
}

TEST(FileLock, AFileThatCannotBeMadeFails) {
    FileLock lock;
    EXPECT_EQ(lock.Lock("/nonexistent-folder/lock", 0), FileLock::Result::Failed);
    EXPECT_EQ(lock.Error(), ENOENT);
    EXPECT_FALSE(lock.Held());
}

// In a folder this user may not write, an existing lock file is locked all
// the same, and a missing one fails with why it cannot be made, not with
// the missing file. Root writes everywhere: this runs as a normal user.
TEST(FileLock, AFolderThisUserMayNotWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as a normal user: root writes every folder";
    TempDir dir;
    Touch(dir / "existing.lock", "");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    FileLock existing, missing;
    EXPECT_EQ(existing.Lock(dir / "existing.lock", 0), FileLock::Result::Locked);
    EXPECT_EQ(missing.Lock(dir / "missing.lock", 0), FileLock::Result::Failed);
    EXPECT_EQ(missing.Error(), EACCES);
    ::chmod(dir.Path().c_str(), 0755);
}
