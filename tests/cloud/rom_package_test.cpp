/*
 * Checks the way from the service's reply to a firmware image on disk: reading the version,
 * hardware and address, then unpacking the package into a folder of its own, then removing that
 * folder. The unpacking tests build small archives, some damaged on purpose, and look at the
 * reported failure as well as at what is left on disk. The last tests run the same steps against a
 * simulated service, where a package is unpacked only after its download was stored. Tables drive
 * most checks, and their rows often share one folder, so each run must also clear away what the
 * previous one left.
 */
#include "cloud/http_tasks.h"
#include "cloud/rom_package.h"
#include "cloudsim_fixture.h"
#include "dock/rom_image.h"
#include "file_size_limit.h"
#include "recording_download_observer.h"
#include "tools/common/rom_image.h"
#include "tools/common/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

using Entry = ringsim::ZipEntry;

// Writes a ZIP archive of the entries; its path.
std::string WriteZip(const std::string& path, const std::vector<Entry>& entries) {
    const std::string bytes = ringsim::BuildZip(entries);
    // An archive that could not be built would otherwise look like a refused package in the tests
    // that expect a failure.
    EXPECT_FALSE(bytes.empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Gives image bytes the type ReadFile returns, so the two can be compared directly.
std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Rewrites the archive's bytes in place.
void Patch(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFile(path);
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ZIP numbers are little-endian, so the lowest byte goes first: 0x01020304 is written as 04 03 02
// 01. The four bytes are overwritten without a range check, so at + 3 must lie inside the string.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The image of the service's packages: noise, which compresses poorly.
const std::vector<uint8_t> kImage = ringsim::BuildNoisyRomImage(83, 4096);

} // namespace

TEST(RomInfoTest, ReadFromTheServicesReply) {
    struct Case {
        const char* version;
        int expected;
    };
    // Only plain ASCII digits count, and the whole text must be digits: a sign, a space, a line
    // end or a full-width digit gives -1. A leading zero doesn't mean octal, so 041 is 41.
    // 2147483647 is the largest 32-bit int and still passes; 99999999999 doesn't fit and gives -1
    // instead of a wrapped number.
    const Case cases[] = {
        {"41", 41},   {"0", 0},     {"041", 41}, {"4x1", -1},         {"", -1},
        {" 41", -1},  {"41 ", -1},  {"+41", -1}, {"-1", -1},          {"4.1", -1},
        {"0x29", -1}, {"41\n", -1}, {"２", -1},  {"99999999999", -1}, {"2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        HomeReply reply;
        ASSERT_TRUE(ParseHomeReply(
            R"({"success":"true","obj":{"hardwareVersion":"korvi","romUrl":"http://r/k.zip",)"
            R"("softwareVersion":")" +
                std::string(c.version) + R"("}})",
            reply))
            << c.version;
        RomInfo info = ReadRomInfo(reply);
        EXPECT_EQ(info.latestVersion, c.expected) << testing::PrintToString(c.version);
        // Hardware and address are good in each row, so the version alone decides here; 0 is a
        // real version and only a negative one is unusable.
        EXPECT_EQ(info.Usable(), c.expected >= 0) << c.version;
        EXPECT_EQ(info.hardwareName, "korvi");
        EXPECT_EQ(info.romUrl, "http://r/k.zip");
    }

    HomeReply none;
    ASSERT_TRUE(ParseHomeReply(R"({"success":"true","obj":{"softwareVersion":41}})", none));
    RomInfo missing = ReadRomInfo(none); // a number, not text: no version
    EXPECT_EQ(missing.latestVersion, -1);
    EXPECT_EQ(missing.romUrl, "");
    EXPECT_FALSE(missing.Usable());
}

TEST(RomInfoTest, Usable) {
    struct Case {
        const char* name;
        RomInfo info;
        bool usable;
    };
    // Each refused row spoils just one of the three fields, which shows that every one of them is
    // needed. The hardware name must match as a whole but in any case: KORVI passes, korvi2
    // doesn't.
    const Case cases[] = {
        {"korvi", {"korvi", "http://r", 41}, true},
        {"case ignored", {"KORVI", "http://r", 0}, true},
        {"other hardware", {"korvi2", "http://r", 41}, false},
        {"no hardware", {"", "http://r", 41}, false},
        {"no address", {"korvi", "", 41}, false},
        {"no version", {"korvi", "http://r", -1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.Usable(), c.usable) << c.name;
}

class RomPackageTest : public testing::Test {
protected:
    std::string Package() const { return root_ / "package.zip"; }
    // Not created here: UnpackRomPackage has to make it on the first call and empty it on later
    // ones.
    std::string Folder() const { return root_ / "unpack"; }
    TempDir root_;
};

TEST_F(RomPackageTest, UnpacksTheImageAndRefusesHostileEntries) {
    const auto small = ringsim::BuildRomImage(83, 4096); // a pattern: compresses far below 10240
    const auto largest = ringsim::BuildNoisyRomImage(83, 65535);
    auto oversized = largest;
    // One byte over the limit given to UnpackRomPackage, the smallest size that must be refused as
    // too large.
    oversized.resize(kRomImageSize + 1, 0x5A);
    // This image and the next sit on either side of the smallest size taken for firmware. They are
    // stored without compression, so their size in the archive equals their real size: 10240 bytes
    // are passed over, 10241 are accepted.
    const auto noise10240 = ringsim::BuildNoisyRomImage(83, 2560);
    auto noise10241 = ringsim::BuildNoisyRomImage(83, 2561);
    noise10241.resize(10241);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        UnpackFailure failure;
        std::string unpackedAs; // on success
        std::vector<uint8_t> image;
    };
    // Only the last part of an entry's name is used, whether its folders are split by slashes or
    // backslashes, so ../evil.bin lands in the folder as evil.bin. The ending must be .bin in
    // either case, and entries that don't qualify are skipped until one does. In an entry, the
    // third value marks a symbolic link and the fourth asks for storing without compression.
    const Case cases[] = {
        {"the image", {{"korvi_41.bin", kImage}}, UnpackFailure::None, "korvi_41.bin", kImage},
        {"a path that climbs", {{"../evil.bin", kImage}}, UnpackFailure::None, "evil.bin", kImage},
        {"an absolute path",
         {{root_.Path() + "/evil.bin", kImage}},
         UnpackFailure::None,
         "evil.bin",
         kImage},
        {"windows folders",
         {{"..\\..\\evil.bin", kImage}},
         UnpackFailure::None,
         "evil.bin",
         kImage},
        {"a text file, then an upper-case BIN",
         {{"readme.txt", Bytes("korvi firmware 41\n")}, {"KORVI_41.BIN", kImage}},
         UnpackFailure::None,
         "KORVI_41.BIN",
         kImage},
        {"a small .bin before the image",
         {{"boot.bin", small}, {"korvi_41.bin", kImage}},
         UnpackFailure::None,
         "korvi_41.bin",
         kImage},
        {"stored, 10241 bytes",
         {{"korvi.bin", noise10241, false, true}},
         UnpackFailure::None,
         "korvi.bin",
         noise10241},
        {"stored, 10240 bytes",
         {{"korvi.bin", noise10240, false, true}},
         UnpackFailure::NoImage,
         "",
         {}},
        {"only a small .bin", {{"korvi_41.bin", small}}, UnpackFailure::NoImage, "", {}},
        {"no .bin",
         {{"korvi_41.rom", kImage}, {"korvi_41.bin.txt", kImage}},
         UnpackFailure::NoImage,
         "",
         {}},
        {"a symbolic link", {{"korvi_41.bin", kImage, true}}, UnpackFailure::NotAFile, "", {}},
        {"the largest image",
         {{"korvi_41.bin", largest}},
         UnpackFailure::None,
         "korvi_41.bin",
         largest},
        {"more than a whole image", {{"korvi_41.bin", oversized}}, UnpackFailure::TooLarge, "", {}},
        // The hostile entry comes first: the package is refused, not searched on.
        {"a link before the image",
         {{"a.bin", kImage, true}, {"korvi_41.bin", kImage}},
         UnpackFailure::NotAFile,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteZip(Package(), c.entries);
        // All rows unpack into the same folder with no cleaning between them, so the check for
        // exactly one name below also proves that the previous row's image was removed.
        UnpackResult result = UnpackRomPackage(Package(), Folder(), kRomImageSize);
        EXPECT_EQ(result.failure, c.failure) << result.error;
        // Nothing is ever written outside the folder.
        EXPECT_EQ(NamesIn(root_.Path()), (std::vector<std::string>{"package.zip", "unpack"}));
        if (c.failure != UnpackFailure::None) {
            EXPECT_FALSE(result.Ok());
            EXPECT_FALSE(result.error.empty());
            // A failed run must leave no partial image that a later step could pick up.
            EXPECT_TRUE(NamesIn(Folder()).empty());
            continue;
        }
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(result.imagePath, Folder() + "/" + c.unpackedAs);
        EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{c.unpackedAs});
        EXPECT_EQ(ReadFile(result.imagePath), Text(c.image));
        // lstat doesn't follow links, so a link in place of the image would be seen as a link and
        // fail the next check.
        struct stat st {};
        ASSERT_EQ(::lstat(result.imagePath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner and
        // nothing to others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(RomPackageTest, BytesThatDoNotMatchTheEntryAreRefused) {
    // Each archive is made by libzip, then changed the way a damaged or
    // forged download would be.
    struct Case {
        const char* name;
        bool store;
        std::function<void(std::string&)> change;
    };
    // 32 bytes from inside the image, used to find its data in the archive. This works only for a
    // stored entry, where the bytes appear unchanged.
    const std::string marker =
        Text(std::vector<uint8_t>(kImage.begin() + 5000, kImage.begin() + 5032));
    auto setSize = [](uint32_t size) {
        // The size is captured by value because the returned function runs after setSize has
        // ended. With one entry, the first local header and the last central one describe the same
        // file; changing both keeps them in agreement, so only the unpacked data can contradict
        // them.
        return [size](std::string& bytes) {
            // The size in the local header (offset 22) and the central one (24).
            PutU32(bytes, bytes.find("PK\x03\x04") + 22, size);
            PutU32(bytes, bytes.rfind("PK\x01\x02") + 24, size);
        };
    };
    const Case cases[] = {
        {"a byte changed", true,
         [&](std::string& bytes) {
             size_t at = bytes.find(marker);
             // A fatal check inside a lambda leaves only the lambda: the archive would stay whole
             // and the test would go on to fail at the expected Corrupt.
             ASSERT_NE(at, std::string::npos);
             // XOR with a value other than zero always changes the byte, while the length stays
             // the same, so the checksum is what gives the damage away.
             bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
         }},
        {"declared one byte short", false, setSize(static_cast<uint32_t>(kImage.size() - 1))},
        {"declared one byte long", false, setSize(static_cast<uint32_t>(kImage.size() + 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteZip(Package(), {{"korvi_41.bin", kImage, false, c.store}});
        Patch(Package(), c.change);
        UnpackResult result = UnpackRomPackage(Package(), Folder(), kRomImageSize);
        EXPECT_EQ(result.failure, UnpackFailure::Corrupt) << result.error;
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(NamesIn(Folder()).empty()); // the half-written file is gone
    }
}

TEST_F(RomPackageTest, WhatIsNoArchive) {
    const std::vector<std::string> packages = {
        Package(),         // a text
        root_ / "missing", // nothing
        root_.Path(),      // a folder
    };
    // Starts with the two letters of a ZIP signature, so looking at those alone would not be
    // enough to refuse it.
    std::ofstream(Package()) << "PK but no archive\n";
    for (const std::string& package : packages) {
        UnpackResult result = UnpackRomPackage(package, Folder(), kRomImageSize);
        EXPECT_EQ(result.failure, UnpackFailure::NotZip) << package << ": " << result.error;
        EXPECT_FALSE(result.Ok());
    }
}

TEST_F(RomPackageTest, AFullDiskLeavesNoPartOfTheImage) {
    WriteZip(Package(), {{"korvi_41.bin", kImage}});
    UnpackResult result;
    {
        // The archive is written before the limit applies, and the block ends the limit before the
        // checks run. result is declared outside so that it outlasts the block.
        FileSizeLimit limit(4096);
        result = UnpackRomPackage(Package(), Folder(), kRomImageSize);
    }
    EXPECT_EQ(result.failure, UnpackFailure::CannotWrite) << result.error;
    EXPECT_TRUE(NamesIn(Folder()).empty());
}

TEST_F(RomPackageTest, TheFolderIsPrivateAndEmptiedFirst) {
    WriteZip(Package(), {{"korvi_41.bin", kImage}});
    // Made when missing, one level, for this user only.
    ASSERT_TRUE(UnpackRomPackage(Package(), Folder(), kRomImageSize).Ok());
    struct stat st {};
    // lstat looks at the folder itself, so a link to some private folder would not pass for it.
    ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What an earlier run left is removed, links and all, and never what a
    // link points to; a link with the image's name cannot redirect it.
    TempDir outside;
    Touch(outside / "keep.txt", "keep");
    Touch(Folder() + "/old/deeper/file.bin", "old");
    Touch(Folder() + "/old.txt", "old");
    fs::create_symlink(outside.Path(), Folder() + "/old/folder-link");
    fs::create_symlink(outside / "keep.txt", Folder() + "/file-link");
    // The real image from the first run has to go first, as create_symlink throws when the name is
    // taken.
    fs::remove(Folder() + "/korvi_41.bin");
    fs::create_symlink(outside / "keep.txt", Folder() + "/korvi_41.bin");
    UnpackResult result = UnpackRomPackage(Package(), Folder(), kRomImageSize);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"korvi_41.bin"});
    // Together with the check on keep.txt below, this shows that the link was replaced by a new
    // file; writing through it would have put the image into keep.txt.
    EXPECT_EQ(ReadFile(result.imagePath), Text(kImage));
    EXPECT_EQ(NamesIn(outside.Path()), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    // A link in the folder's place is not followed.
    const std::string linked = root_ / "linked";
    fs::create_symlink(outside.Path(), linked);
    // The package is the one that unpacked well above, so the folder alone can cause this failure.
    result = UnpackRomPackage(Package(), linked, kRomImageSize);
    EXPECT_EQ(result.failure, UnpackFailure::CannotWrite) << result.error;
    EXPECT_EQ(NamesIn(outside.Path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(RomPackageTest, RemovingTheFolderNeverFollowsLinks) {
    TempDir outside;
    Touch(outside / "keep.txt", "keep");
    Touch(Folder() + "/a/b/c.bin", "x");
    Touch(Folder() + "/d.txt", "x");
    fs::create_symlink(outside.Path(), Folder() + "/a/folder-link");
    fs::create_symlink(outside / "keep.txt", Folder() + "/file-link");
    // The trailing slash is deliberate: the same folder must be found with or without it.
    EXPECT_TRUE(RemoveTempFolder(Folder() + "/"));
    // symlink_status looks at the name itself, so even a link whose target is gone would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder())));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    // A missing folder counts as success, so callers may clean up without checking first.
    EXPECT_TRUE(RemoveTempFolder(Folder())); // gone already

    // A link in the folder's place goes, what it points to stays.
    const std::string linked = root_ / "linked";
    fs::create_symlink(outside.Path(), linked);
    EXPECT_TRUE(RemoveTempFolder(linked));
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    EXPECT_EQ(NamesIn(outside.Path()), std::vector<std::string>{"keep.txt"});

    EXPECT_FALSE(RemoveTempFolder(""));
}

// The service's ROM information and packages, fetched as the firmware
// dialog fetches them.
class ServiceRomTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test waits on a queue that
    // isn't running.
    void SetUp() override { ASSERT_TRUE(queue_.Start()); }
    void TearDown() override { queue_.Stop(); }
    TempDir dir_;
    // Declared after dir_ and so destroyed before it: the folder outlasts the queue that writes
    // into it.
    TaskQueue queue_;
};

TEST_F(ServiceRomTest, RomInformation) {
    struct Case {
        const char* kind;
        bool usable;
        std::string hardware;
        int version;
        // Only whether an address is expected; its text holds the service's port, which is known
        // once the service runs in the loop.
        bool url;
    };
    const Case cases[] = {
        {"ok", true, "korvi", 41, true},
        {"no-url", false, "korvi", 41, false},
        {"other-hardware", false, "korvi2", 41, true},
        {"bad-version", false, "korvi", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CloudSim sim({"--rom-info", c.kind});
        const std::string path = dir_ / "rver.dat";
        // The reply goes through a file and is then read back and parsed, so a fault in storing it
        // would show here too.
        ASSERT_EQ(DownloadToFile(RomInfoUrl(sim.Url()), path, CONTENT_JSON), kDownloadStored);
        HomeReply reply;
        ASSERT_TRUE(ParseHomeReply(ReadFile(path), reply));
        RomInfo info = ReadRomInfo(reply);
        EXPECT_EQ(info.Usable(), c.usable);
        EXPECT_EQ(info.hardwareName, c.hardware);
        EXPECT_EQ(info.latestVersion, c.version);
        EXPECT_EQ(info.romUrl, c.url ? sim.Url() + "/rom/korvi_41.zip" : "");
    }
}

TEST_F(ServiceRomTest, EveryPackageTheServiceCanOffer) {
    // The shift binds tighter than the OR, so this is (41 << 1) | 1 = 82 + 1 = 83, the same first
    // argument as for kImage.
    const auto image = ringsim::BuildNoisyRomImage(41 << 1 | 1, 4096);
    struct Case {
        const char* kind;
        int download;
        UnpackFailure failure;
        std::string unpackedAs;
    };
    // All but the last package download well and fail, if at all, only in unpacking. The huge one
    // is already refused by the download, so its unpacking result is never looked at.
    const Case cases[] = {
        {"ok", kDownloadStored, UnpackFailure::None, "korvi_41.bin"},
        {"climb", kDownloadStored, UnpackFailure::None, "korvi_41.bin"},
        {"absolute", kDownloadStored, UnpackFailure::None, "korvi_41.bin"},
        {"text-and-BIN", kDownloadStored, UnpackFailure::None, "KORVI_41.BIN"},
        {"symlink", kDownloadStored, UnpackFailure::NotAFile, ""},
        {"oversized", kDownloadStored, UnpackFailure::TooLarge, ""},
        {"small", kDownloadStored, UnpackFailure::NoImage, ""},
        {"not-zip", kDownloadStored, UnpackFailure::NotZip, ""},
        {"huge", kDownloadHttpFailed, UnpackFailure::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CloudSim sim({"--rom-package", c.kind});
        auto observer = std::make_shared<RecordingDownloadObserver>();
        const std::string package = dir_ / "korvi_41";
        // Lets the check below tell a refused download, which must keep this text, from one that
        // replaced it.
        std::ofstream(package) << "old package";
        QueueRomDownload(queue_, observer, sim.Url() + "/rom/korvi_41.zip", package, nullptr);
        auto reports = observer->TakeUntil(DownloadReport::Downloaded);
        // Fatal, because back() on an empty list is undefined. The result must be the last report,
        // after any size and progress ones.
        ASSERT_FALSE(reports.empty());
        ASSERT_EQ(reports.back().value, c.download);
        if (c.download != kDownloadStored) {
            EXPECT_EQ(ReadFile(package), "old package");
            continue;
        }
        UnpackResult result = UnpackRomPackage(package, dir_ / "unpack", kRomImageSize);
        EXPECT_EQ(result.failure, c.failure) << result.error;
        if (c.failure == UnpackFailure::None) {
            // The slash operator binds tighter than the plus, so the folder path is built first
            // and the name is then appended to it.
            EXPECT_EQ(result.imagePath, dir_ / "unpack/" + c.unpackedAs);
            EXPECT_EQ(ReadFile(result.imagePath), Text(image)); // an image the ring takes
        }
        // Done after failed unpacking too, so the next package starts without a folder and
        // UnpackRomPackage has to make it again.
        EXPECT_TRUE(RemoveTempFolder(dir_ / "unpack"));
    }
}
