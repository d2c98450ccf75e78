/*
 * Checks that a file is replaced whole or not at all, through WriteFileAtomically in one call and
 * through AtomicFileWriter, which takes data in pieces and puts it in place on Commit. Each test
 * works in its own TempDir, then reads the target back and lists the folder, so a leftover
 * temporary file fails it as surely as wrong content. FileSizeLimit provokes the write failures.
 */
#include "file_size_limit.h"
#include "platform/atomic_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// Only the named files: no temporary file may be left behind.
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order; sorting lets callers compare against a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFile, ReplacesTheFileAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir / "home.dat";
    ASSERT_TRUE(WriteFileAtomically(path, "old"));
    ASSERT_TRUE(WriteFileAtomically(path, "new and longer"));
    EXPECT_EQ(ReadFile(path), "new and longer");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"home.dat"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // data files are the user's alone
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir / "setting.ini";
    ASSERT_TRUE(WriteFileAtomically(path, "old"));
    {
        // The limit holds for the whole process, hence the narrow block. 100000 bytes cannot fit
        // under 4096, so the write fails.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(WriteFileAtomically(path, std::string(100000, 'x')));
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"setting.ini"});

    EXPECT_FALSE(WriteFileAtomically(dir / "no-folder/x.ini", "x"));
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(WriteFileAtomically(dir / "taken", "x")); // a folder is never replaced
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

TEST(AtomicFile, AWriterPutsItsFileInPlaceOnlyOnCommit) {
    TempDir dir;
    const std::string target = dir / "12.dat";
    {
        AtomicFileWriter writer(target, dir / "yoki.tmp");
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.Write("abc", 3));
        EXPECT_EQ(Names(dir), std::vector<std::string>{"yoki.tmp"});
    } // not committed: removed
    EXPECT_TRUE(Names(dir).empty());

    // The same temporary name can be used again because the first writer's file went with it.
    ASSERT_TRUE(WriteFileAtomically(target, "earlier copy"));
    AtomicFileWriter writer(target, dir / "yoki.tmp");
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Write("def", 3));
    ASSERT_TRUE(writer.Commit(target));
    EXPECT_EQ(ReadFile(target), "abcdef");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"12.dat"});
    EXPECT_FALSE(writer.Commit(target)); // once only
}

TEST(AtomicFile, AWriterRefusesToCommitAfterAFailedWrite) {
    TempDir dir;
    const std::string target = dir / "7.dat";
    ASSERT_TRUE(WriteFileAtomically(target, "kept"));
    AtomicFileWriter writer(target, dir / "yoki.tmp");
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(writer.Write(std::string(8192, 'x').data(), 8192));
    }
    // The size limit is already lifted and four bytes would fit, so this refusal comes from the
    // writer remembering its earlier failure.
    EXPECT_FALSE(writer.Write("more", 4)); // spoilt for good
    EXPECT_FALSE(writer.Commit(target));
    EXPECT_EQ(ReadFile(target), "kept");
    // The writer is still alive here, so the temporary file went before its destructor ran.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"7.dat"});
}
