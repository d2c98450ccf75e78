// korvi-cli archive and export, on the archive a real sync against the ring
// simulator and the stand-in service leaves.
#include "archive_reading.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Runs korvi-cli on the fixture's data folder and looks at what it prints and leaves on disk.
// Exports go to a temporary folder of their own, so they never mix with the archive being read.
class ArchiveCliTest : public DockTest {
protected:
    // Needed only before a sync; the tests that just list or export run without a service or a
    // ring.
    void Configure(const std::string& server, const std::string& dock) {
        ConfigureCli(DataFolder(), server, dock);
    }
    ProcessResult Cli(std::vector<std::string> args) {
        ScopedEnv english("LC_ALL", "C.UTF-8"); // the lines below are English
        return RunCli(std::move(args));
    }
    // DataFolder() has to end in a slash for this to name a subfolder. The slash at the end here
    // counts too, as the listing prints the path with it.
    std::string Archive() const { return DataFolder() + "archive/"; }
    TempDir out_;
};

TEST_F(ArchiveCliTest, ASyncKeepsACopyThatIsListedAndExported) {
    StartSim({"--file", "41:3000"});
    CloudSim cloud;
    Configure(cloud.Url(), sim_->Port());
    // Taken before the sync because midnight may pass while it runs. If no folder of this date
    // exists afterwards, the file was archived under the next day, and the date is read again.
    const std::string before = TodayFolderName();
    ProcessResult sync = Cli({"sync"});
    ASSERT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    const std::string day =
        fs::exists(Archive() + "A1B2C3D4E5F6/" + before) ? before : TodayFolderName();

    // The bytes the service analysed are in the archive, gone from the
    // device folder.
    const std::string sent = cloud.Received("41.dat");
    // The size is pinned because the listing below depends on it: 3012 / 1024 is 2.94, printed as
    // 2.9 KB.
    ASSERT_EQ(sent.size(), 3012u);
    EXPECT_EQ(ReadFile(Archive() + "A1B2C3D4E5F6/" + day + "/41.dat"), sent);
    EXPECT_FALSE(fs::exists(DataFolder() + "A1B2C3D4E5F6/41.dat"));

    // An older day, as a sync of another day left it.
    Touch(Archive() + "A1B2C3D4E5F6/2026-01-05/7.dat", std::string(2048, 'o'));

    ProcessResult list = Cli({"archive"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // Days are listed oldest first, although the older one was written last. The total is rounded
    // from the summed bytes: 2048 + 3012 = 5060, which is 4.9 KB.
    EXPECT_EQ(list.out, "A1B2C3D4E5F6  2026-01-05  1 file  2.0 KB\n"
                        "A1B2C3D4E5F6  " +
                            day +
                            "  1 file  2.9 KB\n"
                            "total  2 files  4.9 KB  in " +
                            Archive() + "\n");

    // No range takes everything, --from alone has no upper end, and the same date at both ends
    // still takes that day, so both ends are inclusive. The last case also gives --to first, as
    // the options may come in either order.
    const struct {
        std::vector<std::string> range;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {{},
         {{"A1B2C3D4E5F6/2026-01-05/7.dat", std::string(2048, 'o')},
          {"A1B2C3D4E5F6/" + day + "/41.dat", sent}}},
        {{"--from", day}, {{"A1B2C3D4E5F6/" + day + "/41.dat", sent}}},
        {{"--to", "2026-01-05", "--from", "2026-01-05"},
         {{"A1B2C3D4E5F6/2026-01-05/7.dat", std::string(2048, 'o')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.range));
        const std::string zip = out_ / "export.zip";
        // Without this, the zip of the case before could pass for this one's.
        fs::remove(zip);
        std::vector<std::string> args{"export", zip};
        args.insert(args.end(), c.range.begin(), c.range.end());
        ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, zip + ": " + std::to_string(c.entries.size()) +
                               (c.entries.size() == 1 ? " file\n" : " files\n"));
        // Comparing whole maps catches surplus entries as well as lost or altered ones.
        EXPECT_EQ(ZipContents(zip), c.entries);
    }

    // A range with nothing in it: no file, and the failure says so.
    const std::string none = out_ / "none.zip";
    // The range starts one day after the older folder, so a lower end that let in the day before
    // would show.
    ProcessResult nothing = Cli({"export", none, "--from", "2026-01-06", "--to", "2026-01-07"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_NE(nothing.err.find("nothing in the archive from 2026-01-06 to 2026-01-07"),
              std::string::npos)
        << nothing.err;
    EXPECT_FALSE(fs::exists(none));
}

// Listing nothing is a success, exporting nothing is a failure with exit code 1 and no zip left
// behind.
TEST_F(ArchiveCliTest, AnEmptyArchive) {
    ProcessResult list = Cli({"archive"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "the archive is empty (" + Archive() + ")\n");
    ProcessResult run = Cli({"export", out_ / "export.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("korvi-cli: nothing in the archive; no file written"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out_ / "export.zip"));
}

// The archived file makes sure that a refusal comes from the arguments and not from an empty
// archive, which ends with 1 instead of 2. Dates need their leading zeros and must exist in the
// calendar: 2026-02-30 has the right form but is refused.
TEST_F(ArchiveCliTest, BadArgumentsAreUsageErrors) {
    Touch(Archive() + "DEV/2026-01-05/7.dat", "kept");
    const std::string zip = out_ / "export.zip";
    const struct {
        std::vector<std::string> args;
        const char* err; // the start of standard error
    } cases[] = {
        {{"archive", "extra"}, "usage: korvi-cli"},
        {{"export"}, "usage: korvi-cli"},
        {{"export", zip, "other.zip"}, "usage: korvi-cli"},
        {{"export", zip, "--from"}, "usage: korvi-cli"},
        {{"export", zip, "--since", "2026-01-01"}, "usage: korvi-cli"},
        {{"export", zip, "--from", "2026-01-01", "--from", "2026-01-02"}, "usage: korvi-cli"},
        {{"export", zip, "--from", "2026-1-5"},
         "korvi-cli: --from \"2026-1-5\" is not a date: write it as YYYY-MM-DD"},
        {{"export", zip, "--to", "2026-02-30"},
         "korvi-cli: --to \"2026-02-30\" is not a date: write it as YYYY-MM-DD"},
        {{"export", zip, "--from", "yesterday"},
         "korvi-cli: --from \"yesterday\" is not a date: write it as YYYY-MM-DD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProcessResult run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // Finding the text at position 0 means that standard error begins with it; what follows is
        // left open.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(zip));
    }
}
