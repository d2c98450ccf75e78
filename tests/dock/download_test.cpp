/*
 * Downloads data files from a simulated ring and checks both ends of the transfer: the return code
 * and stored file here, the acknowledgements and remaining files there. Each test starts the
 * simulator before it builds a RingLink, because the link takes the port the simulator provides.
 * The download goes through a temporary file in the device's folder to a name made from the file
 * number, and only then is the ring told that it may drop its copy. A failed download must
 * therefore acknowledge nothing.
 */
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "ringsim_fixture.h"
#include "tools/common/ring_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// The bytes ringsim streams for a file: its 12-byte header, then the data.
std::string ExpectedFile(uint32_t number, uint32_t size, uint32_t sent) {
    return ringsim::DataFileBytes(number, size, sent);
}

// The sink captures this, so a recorder must stay alive and must not be moved while a link can
// still call it.
struct RecordingProgress {
    ProgressFn Sink() {
        return [this](int64_t done, int64_t total) { reports.push_back({done, total}); };
    }
    std::vector<std::pair<int64_t, int64_t>> reports;
};

// The download names its folder after the address the ring reports. The expected paths hold only
// while the simulator answers with this one.
const std::string kDevice = "A1B2C3D4E5F6";

} // namespace

class DownloadTest : public DockTest {
protected:
    // The flag stays false, so the transfer runs to its own end. The cancel test passes a flag of
    // its own instead.
    int Download(RingLink& ring) {
        std::atomic<bool> cancel{false};
        return ring.DownloadDataFile(cancel);
    }
    // Ends in a slash, so that file names can be appended directly. Code that takes the parent
    // path has to allow for it.
    std::string DeviceFolder() const { return DataFolder() + kDevice + "/"; }
};

TEST_F(DownloadTest, StoresTheFileThenAcknowledgesIt) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"one frame per write", {}},
        {"frames split across reads", {"--split", "--frame-size", "40"}},
        {"several frames in one read", {"--coalesce", "--frame-size", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 12345 is the file's number and 100 its count of data bytes; the case's options change
        // only how these bytes are cut into frames and reads.
        std::vector<std::string> options{"--file", "12345:100"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        StartSim(options);
        RingLink ring(Port());
        RecordingProgress progress;
        ring.port.progress = progress.Sink();
        EXPECT_EQ(Download(ring), DOCK_OK);
        const std::string path = DeviceFolder() + "12345.dat";
        EXPECT_EQ(ring.lastDataFile, path);
        EXPECT_EQ(ReadFile(path), ExpectedFile(12345, 100, 100));
        EXPECT_FALSE(fs::exists(DeviceFolder() + "yoki.tmp"));
        auto state = sim_->ReadState();
        EXPECT_EQ(state["files-acked"], "1");
        EXPECT_EQ(state["files-left"], "0");
        ASSERT_FALSE(progress.reports.empty());
        // The header counts as progress: the first report comes once its 12 bytes are in, and the
        // total is 12 + 100 = 112.
        EXPECT_EQ(progress.reports.front(), (std::pair<int64_t, int64_t>{12, 112}));
        EXPECT_EQ(progress.reports.back(), (std::pair<int64_t, int64_t>{112, 112}));
        // Each case downloads the same number and bytes. A file left here would make the next
        // download a known duplicate, and the check of its content would pass without a new file.
        fs::remove(path);
    }
}

TEST_F(DownloadTest, OneFilePerCallUntilTheRingIsEmpty) {
    StartSim({"--file", "7:5000", "--file", "8:0"});
    RingLink ring(Port());
    EXPECT_EQ(Download(ring), DOCK_OK);
    // 12 header bytes and 5000 data bytes. The first call must stop here although file 8 is also
    // waiting.
    EXPECT_EQ(fs::file_size(DeviceFolder() + "7.dat"), 5012u);
    EXPECT_EQ(Download(ring), DOCK_OK); // a file of no data bytes: the header alone
    EXPECT_EQ(ReadFile(DeviceFolder() + "8.dat"), ExpectedFile(8, 0, 0));
    EXPECT_EQ(Download(ring), DOCK_NO_DATA);
    EXPECT_EQ(sim_->ReadState()["files-acked"], "2");
}

TEST_F(DownloadTest, FailuresKeepTheRingsCopy) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int result;
        // Only a file that arrived incomplete leaves its temporary file; the other failures end
        // before one remains. That case stands last, as the loop itself clears nothing between
        // cases.
        bool tempLeft;
    };
    const Case cases[] = {
        {"no data on the ring", {}, DOCK_NO_DATA, false},
        {"no data, response 100", {"--error-response", "100"}, DOCK_NO_DATA, false},
        {"error response", {"--file", "1:10", "--error-response", "2"}, DOCK_READ_FAILED, false},
        {"silence", {"--file", "1:10", "--silent-op", "5"}, DOCK_READ_FAILED, false},
        {"one byte short",
         {"--file", "12345:100", "--short-file", "1"},
         DOCK_LENGTH_CHECK_FAILED,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.options);
        RingLink ring(Port());
        EXPECT_EQ(Download(ring), c.result);
        EXPECT_TRUE(ring.lastDataFile.empty());
        EXPECT_EQ(fs::exists(DeviceFolder() + "yoki.tmp"), c.tempLeft);
        EXPECT_FALSE(fs::exists(DeviceFolder() + "12345.dat"));
        EXPECT_EQ(sim_->ReadState()["files-acked"], "0");
    }
}

// The ring reuses its file numbers: a file that still waits to be sent is
// never replaced by a later one of its number.
TEST_F(DownloadTest, AFileWhoseNumberIsTakenIsStoredBesideTheOneThere) {
    struct Case {
        const char* name;
        // An empty string cannot stand for an empty file here, since it selects the folder. Such a
        // folder blocks the name just as a file with other bytes does.
        std::string waiting;  // the bytes of 12345.dat before; empty: a folder of that name
        std::string storedAs; // where the new file is
        bool known;           // the same bytes again: kept once
    };
    const std::string same = ExpectedFile(12345, 100, 100);
    const Case cases[] = {
        {"other bytes waiting", "old content", "12345-2.dat", false},
        {"the same bytes again", same, "12345.dat", true},
        {"a folder of that name", "", "12345-2.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim({"--file", "12345:100"});
        // The previous case left its 12345.dat, and perhaps a 12345-2.dat, which would shift the
        // name chosen now.
        fs::remove_all(DeviceFolder());
        fs::create_directories(DeviceFolder());
        if (c.waiting.empty())
            fs::create_directories(DeviceFolder() + "12345.dat");
        else
            std::ofstream(DeviceFolder() + "12345.dat") << c.waiting;
        RingLink ring(Port());
        EXPECT_EQ(Download(ring), DOCK_OK);
        EXPECT_EQ(ring.lastDataFile, DeviceFolder() + c.storedAs);
        EXPECT_EQ(ring.lastWasKnown, c.known);
        EXPECT_EQ(ReadFile(DeviceFolder() + c.storedAs), same);
        if (!c.waiting.empty()) { // what waited is untouched
            EXPECT_EQ(ReadFile(DeviceFolder() + "12345.dat"), c.waiting);
        }
        // One step aside is enough: the suffix must not go on to 3 when 12345-2.dat is free.
        EXPECT_EQ(fs::exists(DeviceFolder() + "12345-3.dat"), false);
        EXPECT_FALSE(fs::exists(DeviceFolder() + "yoki.tmp"));
        EXPECT_EQ(sim_->ReadState()["files-acked"], "1"); // stored: the ring may drop it
    }
}

// Without the device address a file would have no folder the upload looks
// in: it is not asked for, and the ring keeps it.
TEST_F(DownloadTest, WithoutAnAddressNothingIsAskedFor) {
    // Request 8 is the one that brings the address. With it unanswered, the log must end there,
    // without the file request 05.
    StartSim({"--file", "3:20", "--silent-op", "8"});
    RingLink ring(Port());
    EXPECT_EQ(Download(ring), DOCK_READ_FAILED);
    EXPECT_TRUE(ring.lastDataFile.empty());
    EXPECT_EQ(sim_->Requests(), std::vector<std::string>{"08"});
    EXPECT_EQ(sim_->ReadState()["files-left"], "1");
    EXPECT_FALSE(fs::exists(DataFolder() + "3.dat"));
}

// A folder the file cannot be stored in is known before the file is asked
// for: the ring keeps it, and the download says which folder and why.
TEST_F(DownloadTest, AFileThatCannotBeStoredIsNeitherAskedForNorAcknowledged) {
    struct Case {
        const char* name;
        // Gets the device folder with its trailing slash and must leave it unusable. The folder
        // inside yoki.tmp matters: an empty folder could be deleted by a plain remove, a filled
        // one cannot.
        std::function<void(const std::string& device)> block;
    };
    const Case cases[] = {
        {"the temporary file's name is a folder",
         [](const std::string& device) { fs::create_directories(device + "yoki.tmp/inside"); }},
        {"a file where the device folder must be",
         [](const std::string& device) {
             // For "data/A1B2C3D4E5F6/" the first parent_path only drops the slash, giving
             // "data/A1B2C3D4E5F6"; the second gives "data". The file is then created at the first
             // of these.
             fs::create_directories(fs::path(device).parent_path().parent_path());
             std::ofstream(fs::path(device).parent_path()) << "in the way";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim({"--file", "12345:100"});
        // The second case puts a file where the device folder would be, which works only if no
        // folder is left there.
        fs::remove_all(DataFolder());
        c.block(DeviceFolder());
        RingLink ring(Port());
        EXPECT_EQ(Download(ring), DOCK_READ_FAILED);
        EXPECT_EQ(ring.storeFailedIn, DeviceFolder());
        EXPECT_FALSE(ring.storeFailure.empty());
        const auto requests = sim_->Requests();
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "05"), 0); // never asked
        EXPECT_EQ(sim_->ReadState()["files-left"], "1");
        EXPECT_EQ(sim_->ReadState()["files-acked"], "0");
    }
}

TEST_F(DownloadTest, CancelEndsTheTransferBetweenFrames) {
    StartSim({"--file", "12345:2000", "--frame-size", "50"});
    RingLink ring(Port());
    // Set before the call, so the result does not depend on timing between two threads.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(ring.DownloadDataFile(cancel), DOCK_READ_FAILED);
    // Unlike a file that came up short, a cancelled one leaves no temporary file.
    EXPECT_FALSE(fs::exists(DeviceFolder() + "yoki.tmp"));
    EXPECT_FALSE(fs::exists(DeviceFolder() + "12345.dat"));
    EXPECT_EQ(sim_->ReadState()["files-acked"], "0");
}
