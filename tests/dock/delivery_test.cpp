// Every command of the dock link over every way a USB serial bridge may hand
// the ring's answers over: whole, cut in two with a pause, a few bytes at a
// time, behind a reply an earlier request left, behind noise. Each command
// must end as it does with whole answers, with the same bytes on the wire.
#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/ring_link.h"
#include "ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace korvi;

namespace {

struct Delivery {
    const char* name;
    std::vector<std::string> options;
};

const Delivery kDeliveries[] = {
    {"whole", {"--whole"}},
    {"two pieces 20 ms apart", {"--split-replies", "--split"}},
    {"1 to 4 bytes 5 ms apart", {"--small-pieces"}},
    {"two replies in one read", {"--whole", "--leftover-before"}},
    {"noise before the frame", {"--whole", "--junk-before"}},
    {"random pieces", {}},
};

// The set-time request carries the clock, which moves between two runs.
std::vector<std::string> WithoutClock(std::vector<std::string> frames) {
    for (std::string& frame : frames)
        if (frame.rfind("770908", 0) == 0) frame = "770908<clock>";
    return frames;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex;
}

} // namespace

class DeliveryTest : public DockTest {
protected:
    struct Operation {
        const char* name;
        std::vector<std::string> ring; // the simulator's options besides the delivery
        std::string whole;             // how it ends with whole answers (the start of it)
        // Runs the command against the port; what it ended with, as text.
        std::function<std::string(const std::string& port)> run;
    };

    std::string FlashOut() const { return files_ / "flashed.bin"; }
    TempDir files_;
};

TEST_F(DeliveryTest, EveryCommandEndsAsWithWholeAnswers) {
    const auto image = ringsim::BuildRomImage(0x29, 4100); // a last part block too
    const std::string imagePath = files_ / "app.rom";
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    const Operation operations[] = {
        {"info",
         {"--name", "korvi-R1"},
         "korvi-R1 37 1 " + std::to_string(kModeApplication),
         [](const std::string& port) {
             const RingIdentity id = RingLink(port).GetDeviceInfo();
             const DeviceInfo& info = id.info;
             const std::string& name = id.name;
             return name + " " + std::to_string(info.version) + " " +
                    std::to_string(info.ringPresent) + " " + std::to_string(info.modeTag);
         }},
        {"mode query",
         {},
         "1 " + std::to_string(kModeApplication),
         [](const std::string& port) {
             DeviceInfo info;
             const bool answered = RingLink(port).GetModeInfo(info);
             return std::to_string(answered) + " " + std::to_string(info.modeTag);
         }},
        {"set-time",
         {},
         "0",
         [](const std::string& port) { return std::to_string(RingLink(port).SyncTime()); }},
        {"set-alarms",
         {},
         "0",
         [](const std::string& port) {
             std::array<AlarmRecord, 3> alarms{AlarmRecord{7, 30, 30, 0x91}, AlarmRecord{},
                                               AlarmRecord{23, 59, 30, 0xFF}};
             return std::to_string(RingLink(port).SetAlarms(BuildAlarmBlock(alarms)));
         }},
        {"download",
         {"--file", "7:1000", "--frame-size", "90"},
         "0 " + DataFolder() + "A1B2C3D4E5F6/7.dat 01020304E8030000070000000726",
         [this](const std::string& port) {
             RingLink ring(port);
             std::atomic<bool> cancel{false};
             const int result = ring.DownloadDataFile(cancel, DataFolder());
             return std::to_string(result) + " " + ring.lastDataFile + " " +
                    Hex(ReadFile(ring.lastDataFile));
         }},
        {"flash",
         {"--flash-out", FlashOut()},
         "0 1 flashed whole: 1",
         [&](const std::string& port) {
             FirmwareUpdate update(port);
             if (!update.Load(imagePath)) return std::string("not loaded");
             const FirmwareUpdateResult result = update.RunToEnd();
             const bool flashed =
                 FlashedImage(FlashOut()) == std::string(image.begin(), image.end());
             return std::to_string(result.code) + " " + std::to_string(result.Succeeded()) +
                    " flashed whole: " + std::to_string(flashed);
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        std::string wholeOutcome;
        std::vector<std::string> wholeFrames;
        for (const Delivery& delivery : kDeliveries) {
            SCOPED_TRACE(delivery.name);
            std::remove(FlashOut().c_str());
            std::vector<std::string> options = op.ring;
            options.insert(options.end(), delivery.options.begin(), delivery.options.end());
            StartSim(options);
            SentFrames sent;
            const std::string outcome = op.run(Port());
            const std::vector<std::string> frames = WithoutClock(sent.Get());
            if (wholeFrames.empty()) {
                // Whole answers first: every command succeeds with them.
                wholeOutcome = outcome;
                wholeFrames = frames;
                EXPECT_EQ(outcome.substr(0, op.whole.size()), op.whole);
                ASSERT_FALSE(frames.empty());
                continue;
            }
            EXPECT_TRUE(outcome == wholeOutcome)
                << outcome.substr(0, 200) << "\nwhole: " << wholeOutcome.substr(0, 200);
            EXPECT_TRUE(frames == wholeFrames)
                << frames.size() << " frames, whole " << wholeFrames.size();
        }
    }
}
