// What killed exports left beside the zip's place: the next export removes
// the files it can tell for certain, and keeps a live export's and anything
// else. Real files, real processes, real locks.
#include "archive_reading.h"
#include "platform/unique_fd.h"
#include "sync/data_archive.h"
#include "sync/export_file.h"
#include "temp_dir.h"
#include "tools/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// The id of a process that has ended (and been reaped): no process has it.
pid_t EndedPid() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    }
    return -1;
}

// How an export's file starts once its first entry is on its way.
const std::string kZipStart = std::string("PK\x03\x04") + " the first entry, cut off";

} // namespace

TEST(ExportLeftovers, TheNextExportRemovesWhatItCanTellAndKeepsTheRest) {
    TempDir data, elsewhere;
    Touch(data / "korvi/archive/DEV/2026-01-01/1.dat", "the archive's one file");
    const pid_t ended = EndedPid();
    ASSERT_GT(ended, 0);
    // A process that runs while the exports do; its first line is its id.
    ChildProcess running({"/bin/sh", "-c", "echo $$; exec sleep 1000"});
    const long runningPid = std::atol(running.FirstLine().c_str());
    ASSERT_GT(runningPid, 0);

    // How the file is made: a plain file of this user's, or one thing
    // otherwise. Locked and Open are held by this process while the export
    // runs, as a live export holds its file.
    enum class Made { File, Link, Folder, Locked, Open, Mode0644, SecondLink, OtherUsers };
    // Refused: another export of this process to the same zip holds the
    // name; this one writes nothing.
    enum class After { Removed, Kept, Refused };
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        Made made;
        After after;
    };
    const std::string zipPart = ExportPartName("export.zip", ended);
    const std::string ownPart = ExportPartName("export.zip", ::getpid());
    const std::string runningPart = ExportPartName("export.zip", runningPid);
    const Case cases[] = {
        {"part of an ended export", zipPart, kZipStart, Made::File, After::Removed},
        {"part of an ended export, empty", zipPart, "", Made::File, After::Removed},
        {"part of this process, not held", ownPart, kZipStart, Made::File, After::Removed},
        {"part of a running process", runningPart, kZipStart, Made::File, After::Kept},
        {"part an export holds locked", zipPart, kZipStart, Made::Locked, After::Kept},
        {"part of this process, held locked", ownPart, kZipStart, Made::Locked, After::Refused},
        {"part of another zip", ExportPartName("other.zip", ended), kZipStart, Made::File,
         After::Kept},
        {"part name without a number", ".export.zip.korvi-export-.part", "", Made::File,
         After::Kept},
        {"part name with a letter", ".export.zip.korvi-export-12a.part", "", Made::File,
         After::Kept},
        {"part of another user's", zipPart, kZipStart, Made::OtherUsers, After::Kept},
        {"a link named as a part", zipPart, "", Made::Link, After::Kept},
        {"a folder named as a part", zipPart, "", Made::Folder, After::Kept},
        {"earlier mkstemp file, empty", ".export.zip.Ab3dE9", "", Made::File, After::Removed},
        {"earlier mkstemp file, a whole zip", ".export.zip.zz09QQ", kZipStart, Made::File,
         After::Removed},
        {"earlier libzip file", ".export.zip.Ab3dE9.x7kq2m", kZipStart, Made::File, After::Removed},
        {"earlier name, other bytes", ".export.zip.Xy12ab", "the user's notes", Made::File,
         After::Kept},
        {"earlier name, open in a process", ".export.zip.Qw12er", kZipStart, Made::Open,
         After::Kept},
        {"earlier name, five characters", ".export.zip.Ab3dE", "", Made::File, After::Kept},
        {"earlier name, a dash", ".export.zip.Ab-dE9", "", Made::File, After::Kept},
        {"earlier name, mode 0644", ".export.zip.Mo644x", kZipStart, Made::Mode0644, After::Kept},
        {"earlier name, a second link", ".export.zip.Tw0lnk", kZipStart, Made::SecondLink,
         After::Kept},
        {"earlier name, another user's", ".export.zip.Ot4er1", "", Made::OtherUsers, After::Kept},
        {"earlier name of another zip", ".other.zip.Ab3dE9", "", Made::File, After::Kept},
        {"a link with an earlier name", ".export.zip.L1nk00", "", Made::Link, After::Kept},
    };
    for (const Case& c : cases) {
        // Only root makes a file of another user's.
        if (c.made == Made::OtherUsers && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        TempDir out; // names repeat in the table: one folder each
        const std::string path = out / c.name;
        if (c.made == Made::Folder) {
            fs::create_directory(path);
        } else if (c.made == Made::Link) {
            Touch(elsewhere / "linked", kZipStart);
            fs::create_symlink(elsewhere / "linked", path);
        } else {
            Touch(path, c.bytes);
            ASSERT_EQ(::chmod(path.c_str(), c.made == Made::Mode0644 ? 0644 : 0600), 0);
        }
        if (c.made == Made::OtherUsers) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        if (c.made == Made::SecondLink) fs::create_hard_link(path, elsewhere / c.name);
        const bool hold = c.made == Made::Locked || c.made == Made::Open;
        const UniqueFd held(hold ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
        if (c.made == Made::Locked) {
            ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
        }

        const ArchiveExport result = ExportArchive(data / "korvi/", out / "export.zip");
        std::vector<std::string> left;
        if (c.after == After::Refused) {
            EXPECT_EQ(result.result, ExportResult::Failed);
            EXPECT_NE(result.reason.find("under way"), std::string::npos) << result.reason;
        } else {
            ASSERT_EQ(result.result, ExportResult::Written) << result.reason;
            EXPECT_EQ(ZipContents(out / "export.zip"),
                      (std::map<std::string, std::string>{
                          {"DEV/2026-01-01/1.dat", "the archive's one file"}}));
            EXPECT_EQ(fs::status(out / "export.zip").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            left.push_back("export.zip");
        }
        if (c.after != After::Removed) left.push_back(c.name);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(NamesIn(out.Path()), left);
        if (c.after != After::Removed && c.made != Made::Folder && c.made != Made::Link) {
            EXPECT_EQ(ReadFile(path), c.bytes);
        }
        if (c.made == Made::SecondLink) fs::remove(elsewhere / c.name);
    }
    // The running process and its file were never touched.
    EXPECT_EQ(::kill(static_cast<pid_t>(runningPid), 0), 0);
}

// An export's part name says what it is and whose it is, and only such a
// name is read back as one.
TEST(ExportLeftovers, PartNamesNameTheirProcess) {
    EXPECT_EQ(ExportPartName("export.zip", 4711), ".export.zip.korvi-export-4711.part");
    const struct {
        const char* name;
        long owner;
    } names[] = {
        {".export.zip.korvi-export-4711.part", 4711},
        {".export.zip.korvi-export-1.part", 1},
        {".export.zip.korvi-export-.part", 0},
        {".export.zip.korvi-export-0.part", 0},
        {".export.zip.korvi-export-047.part", 0},
        {".export.zip.korvi-export-12a.part", 0},
        {".export.zip.korvi-export--12.part", 0},
        {".export.zip.korvi-export-4711.part.x", 0},
        {"export.zip.korvi-export-4711.part", 0},
        {".other.zip.korvi-export-4711.part", 0},
        {".export.zip.korvi-export-12345678901.part", 0},
    };
    for (const auto& n : names)
        EXPECT_EQ(ExportPartOwner(n.name, "export.zip"), n.owner) << n.name;
}
