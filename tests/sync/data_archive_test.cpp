// The local archive of confirmed data files: the copy, its listing and its
// export, on real files.
#include "archive_reading.h"
#include "file_size_limit.h"
#include "sync/data_archive.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// Noon of a local date.
std::time_t Local(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative tm_isdst lets mktime work out whether daylight saving applies on that date. The
    // struct counts years from 1900 and months from 0, hence the two subtractions above; noon
    // leaves a wide margin, so a clock change of an hour can't move the result to a neighbouring
    // day.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Bytes that do not compress.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        // A linear congruential generator with a fixed seed, so each run gives the same bytes. The
        // unsigned arithmetic wraps by definition, and the top byte is taken because the low bits
        // of such a generator repeat after very short periods.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Every file below folder (names relative to it), with dot files.
std::vector<std::string> AllFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads turn a folder that is missing, or is really a file, into an empty
    // list instead of an exception. Links to folders are not descended into by default.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).string());
    // Directory order is unspecified, so the names are sorted to allow comparison with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Gives each test its own empty data folder: googletest builds a fresh fixture object per test, so
// no archive carries over from one to the next.
class DataArchiveTest : public testing::Test {
protected:
    std::string Folder() const { return data_.Path() + "/"; }
    // A data file of the device folder, archived on the given day.
    ArchiveCopy Archive(const std::string& device, const std::string& name,
                        const std::string& bytes, std::time_t when) {
        const std::string source = data_ / (device + "/" + name);
        // Writes the source anew on each call, so one name can be archived repeatedly with
        // different bytes while earlier archive copies must keep theirs.
        Touch(source, bytes);
        return ArchiveDataFile(Folder(), device, source, when);
    }
    TempDir data_;
};

TEST_F(DataArchiveTest, CopiesIntoTheDayFolderAndNeverReplacesOtherBytes) {
    const std::time_t day = Local(2026, 3, 14);
    ArchiveCopy first = Archive("A1B2C3D4E5F6", "7.dat", "first bytes", day);
    ASSERT_TRUE(first.ok) << first.reason;
    EXPECT_EQ(first.path, data_ / "archive/A1B2C3D4E5F6/2026-03-14/7.dat");
    EXPECT_EQ(ReadFile(first.path), "first bytes");
    // Archiving leaves the original to the caller.
    EXPECT_EQ(ReadFile(data_ / "A1B2C3D4E5F6/7.dat"), "first bytes");
    // An exact match on the masked bits (0600): any right for group or others fails the test, as
    // does a missing owner right.
    EXPECT_EQ(fs::status(first.path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The same bytes again are already there; other bytes of that name go
    // beside them, each once.
    const struct {
        const char* bytes;
        const char* path;
    } again[] = {{"first bytes", "7.dat"},
                 {"second bytes", "7-2.dat"},
                 {"third bytes", "7-3.dat"},
                 {"second bytes", "7-2.dat"}};
    // The order of the cases matters, as each builds on the files left by those before it. The
    // last one must find its bytes in 7-2.dat and return that path, although 7-3.dat exists by
    // then, rather than create a 7-4.dat.
    for (const auto& c : again) {
        SCOPED_TRACE(c.bytes);
        ArchiveCopy copy = Archive("A1B2C3D4E5F6", "7.dat", c.bytes, day);
        ASSERT_TRUE(copy.ok) << copy.reason;
        EXPECT_EQ(copy.path, data_ / (std::string("archive/A1B2C3D4E5F6/2026-03-14/") + c.path));
        EXPECT_EQ(ReadFile(copy.path), c.bytes);
    }
    // In byte order '-' sorts before '.', which puts 7-2.dat and 7-3.dat ahead of 7.dat.
    EXPECT_EQ(AllFiles(data_ / "archive"),
              (std::vector<std::string>{"A1B2C3D4E5F6/2026-03-14/7-2.dat",
                                        "A1B2C3D4E5F6/2026-03-14/7-3.dat",
                                        "A1B2C3D4E5F6/2026-03-14/7.dat"}));
    // Another day is another folder.
    ArchiveCopy next = Archive("A1B2C3D4E5F6", "7.dat", "second bytes", Local(2026, 3, 15));
    // The numbering looks at one day folder only: these bytes were 7-2.dat on the 14th, but here
    // the plain name is still free.
    EXPECT_EQ(next.path, data_ / "archive/A1B2C3D4E5F6/2026-03-15/7.dat");
}

TEST_F(DataArchiveTest, AFailedCopyLeavesNothingInTheArchive) {
    struct Case {
        const char* name;
        const char* fileInTheWay; // a regular file where a folder must be
        const char* linkInTheWay; // a link to another folder where a folder must be
        // The source has 10000 bytes, so a limit of 4096 lets the copy start and then fail
        // partway.
        size_t sizeLimit;         // 0: none; else writes past it fail, as on a full disk
        bool sourceMissing;
    };
    const Case cases[] = {
        {"archive folder is a file", "archive", nullptr, 0, false},
        {"device folder is a file", "archive/DEV", nullptr, 0, false},
        {"day folder is a file", "archive/DEV/2026-03-14", nullptr, 0, false},
        {"archive folder is a link", nullptr, "archive", 0, false},
        {"day folder is a link", nullptr, "archive/DEV/2026-03-14", 0, false},
        {"disk full", nullptr, nullptr, 4096, false},
        {"source gone", nullptr, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each case, in place of the fixture's data_, so an obstacle from one
        // case can't affect the next.
        TempDir data, outside;
        const std::string source = data / "DEV/1.dat";
        Touch(source, std::string(10000, 'r'));
        if (c.fileInTheWay) Touch(data / c.fileInTheWay, "in the way");
        if (c.linkInTheWay) {
            // create_symlink makes no parent folders, so archive/DEV has to exist before the day
            // link can be placed in it.
            fs::create_directories(fs::path(data / c.linkInTheWay).parent_path());
            fs::create_symlink(outside.Path(), data / c.linkInTheWay);
        }
        if (c.sourceMissing) fs::remove(source);
        // Taken after the obstacle is in place, since a file in the way can itself appear in the
        // listing: with archive/DEV as a file, the list is already {"DEV"}.
        const auto before = AllFiles(data / "archive");
        ArchiveCopy copy;
        {
            // The limit lives only for the duration of the copy; the inner scope destroys it
            // before the checks below run.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit) limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            copy = ArchiveDataFile(data.Path() + "/", "DEV", source, Local(2026, 3, 14));
        }
        EXPECT_FALSE(copy.ok);
        EXPECT_FALSE(copy.reason.empty());
        // Nothing new, whole or partial, and the original untouched.
        EXPECT_EQ(AllFiles(data / "archive"), before);
        // Needed besides the check above: a copy written through the day link would land here, and
        // the listing of the archive would not show it because it doesn't follow that link.
        EXPECT_TRUE(AllFiles(outside.Path()).empty());
        if (!c.sourceMissing) {
            EXPECT_EQ(ReadFile(source), std::string(10000, 'r'));
        }
    }
}

TEST_F(DataArchiveTest, ListsDaysAndSizes) {
    EXPECT_TRUE(ListArchive(Folder()).empty());
    EXPECT_EQ(ArchiveSize(Folder()), 0u);

    // Archived out of order on purpose: the expected list is sorted by device, then by date.
    Archive("BBB", "1.dat", "12345", Local(2026, 1, 2));
    Archive("AAA", "1.dat", "1234567890", Local(2026, 1, 31));
    Archive("AAA", "2.dat", "123", Local(2026, 1, 31));
    Archive("AAA", "1.dat", "xyz", Local(2025, 12, 31));
    // Not counted: a copy under way, a folder that is no date, a link.
    Touch(data_ / "archive/AAA/2026-01-31/.3.dat.part", "partial");
    Touch(data_ / "archive/AAA/notes/1.dat", "not a day");
    // The link's target is a regular file that holds "xyz" by now, so following it would raise
    // that day from 2 files and 13 bytes to 3 files and 16 bytes.
    fs::create_symlink(data_ / "AAA/1.dat", data_ / "archive/AAA/2026-01-31/link.dat");

    const std::vector<ArchiveDay> days = ListArchive(Folder());
    // Must stop the test on a mismatch, because the loop below indexes expected by the size of
    // days and a fourth day would read past its end.
    ASSERT_EQ(days.size(), 3u);
    const struct {
        const char* device;
        const char* date;
        int files;
        uint64_t bytes;
    } expected[] = {
        {"AAA", "2025-12-31", 1, 3}, {"AAA", "2026-01-31", 2, 13}, {"BBB", "2026-01-02", 1, 5}};
    for (size_t i = 0; i < days.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(days[i].device, expected[i].device);
        EXPECT_EQ(days[i].date, expected[i].date);
        EXPECT_EQ(days[i].files, expected[i].files);
        EXPECT_EQ(days[i].bytes, expected[i].bytes);
    }
    // The sum of the three days: 3 + 13 + 5.
    EXPECT_EQ(ArchiveSize(Folder()), 21u);
}

TEST_F(DataArchiveTest, ExportsADateRangeAsOneZip) {
    Archive("AAA", "1.dat", "first of january", Local(2026, 1, 1));
    Archive("AAA", "2.dat", std::string(70000, 'x'), Local(2026, 1, 2));
    Archive("BBB", "5.dat", "second of january", Local(2026, 1, 2));
    Archive("AAA", "3.dat", "third of january", Local(2026, 1, 3));

    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"",
         "",
         {"AAA/2026-01-01/1.dat", "AAA/2026-01-02/2.dat", "AAA/2026-01-03/3.dat",
          "BBB/2026-01-02/5.dat"}},
        {"2026-01-02", "2026-01-02", {"AAA/2026-01-02/2.dat", "BBB/2026-01-02/5.dat"}},
        {"2026-01-02",
         "",
         {"AAA/2026-01-02/2.dat", "AAA/2026-01-03/3.dat", "BBB/2026-01-02/5.dat"}},
        {"", "2026-01-01", {"AAA/2026-01-01/1.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        TempDir out;
        const std::string zip = out / "export.zip";
        ArchiveExport result = ExportArchive(Folder(), zip, c.from, c.to);
        // Stops the whole test, not just this case, since there would be no zip to read below.
        ASSERT_EQ(result.result, ExportResult::Written) << result.reason;
        EXPECT_EQ(result.files, static_cast<int>(c.entries.size()));
        const auto contents = ZipContents(zip);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : contents) {
            names.push_back(name);
            // Entry names are paths relative to the archive folder, so each name leads straight
            // back to the archived copy it has to match.
            EXPECT_EQ(bytes, ReadFile(data_ / ("archive/" + name))) << name;
        }
        // Compares order as well as content, so entries in the table must be written in the order
        // ZipContents yields them.
        EXPECT_EQ(names, c.entries);
        EXPECT_EQ(AllFiles(out.Path()), std::vector<std::string>{"export.zip"}); // no temporary
    }
}

TEST_F(DataArchiveTest, AnExportThatMatchesNothingOrFailsWritesNoFile) {
    TempDir out;
    const std::string zip = out / "export.zip";
    EXPECT_EQ(ExportArchive(Folder(), zip).result, ExportResult::NothingMatched);
    // Noise matters here: 20000 repetitive bytes would deflate to far less than the 4096 byte
    // limit used below, and the export would then succeed.
    Archive("AAA", "1.dat", Noise(20000), Local(2026, 1, 1));
    EXPECT_EQ(ExportArchive(Folder(), zip, "2026-01-02", "").result, ExportResult::NothingMatched);
    // A range whose start lies after its end counts as matching nothing, not as a failure.
    EXPECT_EQ(ExportArchive(Folder(), zip, "2026-01-02", "2026-01-01").result,
              ExportResult::NothingMatched);
    EXPECT_TRUE(AllFiles(out.Path()).empty());

    // A disk that fills up while the zip is written: the file there before
    // stays as it was, and no half zip is left anywhere.
    Touch(zip, "an older export");
    {
        FileSizeLimit limit(4096);
        ArchiveExport full = ExportArchive(Folder(), zip);
        EXPECT_EQ(full.result, ExportResult::Failed);
        EXPECT_FALSE(full.reason.empty());
    }
    EXPECT_EQ(ReadFile(zip), "an older export");
    EXPECT_EQ(AllFiles(out.Path()), std::vector<std::string>{"export.zip"});

    // The export does not create the target's missing parent folders; it reports a failure.
    ArchiveExport nowhere = ExportArchive(Folder(), out / "no/such/folder.zip");
    EXPECT_EQ(nowhere.result, ExportResult::Failed);
    EXPECT_EQ(AllFiles(out.Path()), std::vector<std::string>{"export.zip"});

    // A cancel (Ctrl+C) while it is written: the same.
    const std::atomic<bool> cancelled{true};
    // The flag is set before the call, so the outcome doesn't depend on timing. Cancelled is a
    // result of its own, distinct from Failed.
    EXPECT_EQ(ExportArchive(Folder(), zip, "", "", &cancelled).result, ExportResult::Cancelled);
    EXPECT_EQ(ReadFile(zip), "an older export");
    EXPECT_EQ(AllFiles(out.Path()), std::vector<std::string>{"export.zip"});
}

TEST(ArchiveText, DatesAndSizes) {
    // The form is strict, with zero-padded fields, dashes and nothing after the day, and the day
    // must exist in the calendar. 2000 is a leap year because 400 divides it; 1900 is not, as 100
    // divides it but 400 doesn't.
    const struct {
        const char* text;
        bool date;
    } dates[] = {{"2026-01-31", true},  {"2024-02-29", true},  {"2000-02-29", true},
                 {"2026-02-29", false}, {"1900-02-29", false}, {"2026-04-31", false},
                 {"2026-13-01", false}, {"2026-00-10", false}, {"2026-1-31", false},
                 {"2026/01/31", false}, {"20260131", false},   {"", false},
                 {"2026-01-3x", false}, {"2026-01-31 ", false}};
    for (const auto& c : dates)
        EXPECT_EQ(IsArchiveDate(c.text), c.date) << c.text;

    // Units step by 1024, and below that the count is shown without a decimal. 12897484 / 1048576
    // is just under 12.3, so the digit has to be rounded; cutting it off would give 12.2. The ull
    // suffix keeps the 5 GB product from overflowing int.
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {12897484, "12.3 MB"},
                 {5ull * 1024 * 1024 * 1024, "5.0 GB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(FormatArchiveSize(c.bytes), c.text) << c.bytes;
}
