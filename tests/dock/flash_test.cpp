#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/flash_link.h"
#include "ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace korvi;

namespace {

std::string WriteImage(const TempDir& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    std::string path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct BlockProgress {
    ProgressFn Sink() {
        return [this](int64_t done, int64_t total) {
            last = {done, total};
            ++calls;
        };
    }
    std::pair<int64_t, int64_t> last{};
    int calls = 0;
};

// Polls the boot loader's verify answer the way an update does: every
// 100 ms, at most 50 times.
int PollVerify(FlashLink& link) {
    int result = DOCK_READ_FAILED;
    for (int tick = 0; tick < kMaxPollTicks && result == DOCK_READ_FAILED; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        result = link.Verify(false);
    }
    return result;
}

} // namespace

class FlashTest : public DockTest {
protected:
    std::vector<std::string> Sent() const { return sent_.Get(); }
    SentFrames sent_;
    TempDir files_;
};

TEST_F(FlashTest, LoadingAnImage) {
    FlashLink link(Port());
    const std::string good = WriteImage(files_, "good.rom", ringsim::BuildRomImage(0x25, 4096));
    ASSERT_TRUE(link.LoadRomImage(good));
    EXPECT_EQ(link.romVersion, 0x25);
    EXPECT_EQ(link.imageWords, 4096);
    EXPECT_EQ(link.imageKind, 'B');
    EXPECT_EQ(link.modeTag, kModeApplication);
    EXPECT_EQ(link.image[16383], ringsim::BuildRomImage(0x25, 4096)[16383]);

    // A smaller image leaves nothing of the larger one behind.
    const std::string small = WriteImage(files_, "small.rom", ringsim::BuildRomImage(0x27, 16));
    ASSERT_TRUE(link.LoadRomImage(small));
    EXPECT_EQ(link.image[64], 0);
    EXPECT_EQ(link.image[16383], 0);

    struct Case {
        const char* name;
        std::string path;
    };
    auto truncated = ringsim::BuildRomImage(0x25, 4096);
    truncated.resize(4096 * 4 - 1); // the header announces more than the file holds
    const Case refused[] = {
        {"missing file", files_ / "missing.rom"},
        {"header longer than the file", WriteImage(files_, "cut.rom", truncated)},
        {"shorter than a header", WriteImage(files_, "tiny.rom", {1, 2, 3})},
    };
    for (const Case& c : refused) {
        ASSERT_TRUE(link.LoadRomImage(good));
        EXPECT_FALSE(link.LoadRomImage(c.path)) << c.name;
        // Nothing of the earlier image stays to be flashed.
        EXPECT_EQ(link.imageKind, 0) << c.name;
        EXPECT_EQ(link.imageWords, 0) << c.name;
        EXPECT_EQ(link.image[100], 0) << c.name;
    }

    FlashLink header(Port());
    EXPECT_TRUE(header.ReadRomHeader(good));
    EXPECT_EQ(header.romVersion >> 1, 18);
    EXPECT_EQ(header.image[20], 0); // the image is not touched
    EXPECT_FALSE(header.ReadRomHeader(files_ / "missing.rom"));
}

TEST_F(FlashTest, WrongImageKindSendsNothing) {
    StartSim({"--mode", "A"});
    FlashLink link(Port());
    ASSERT_TRUE(
        link.LoadRomImage(WriteImage(files_, "boot.rom", ringsim::BuildRomImage(0x24, 64))));
    EXPECT_EQ(link.imageKind, 'A');
    EXPECT_EQ(link.BeginFlash(), DOCK_WRONG_IMAGE);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(link.port.isOpen, 0);
}

TEST_F(FlashTest, BeginFlashNeedsTheBootLoader) {
    StartSim(); // the application answers with "BBBB"
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    EXPECT_EQ(link.BeginFlash(), DOCK_FLASH_MODE_FAILED);
    EXPECT_EQ(link.port.isOpen, 0);
    EXPECT_EQ(link.SendNextBlock(), DOCK_NOT_OPEN);
    EXPECT_EQ(link.Verify(true), DOCK_NOT_OPEN);
    EXPECT_EQ(link.Restart(false), DOCK_NOT_OPEN);
}

TEST_F(FlashTest, BlocksDescriptorVerifyAndRestart) {
    StartSim({"--mode", "A", "--flash-out", files_ / "flashed.bin"});
    const auto image = ringsim::BuildRomImage(0x25, 4096);
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", image)));
    BlockProgress progress;
    link.port.progress = progress.Sink();
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    EXPECT_EQ(link.blockCount, 256);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"770100", "7702082500001042424242"}));

    int result = DOCK_MORE_BLOCKS;
    int calls = 0;
    while (result == DOCK_MORE_BLOCKS) {
        result = link.SendNextBlock();
        ++calls;
    }
    EXPECT_EQ(result, DOCK_OK);
    EXPECT_EQ(calls, 256);
    EXPECT_EQ(progress.last, (std::pair<int64_t, int64_t>{256, 256}));
    EXPECT_EQ(Sent()[2].substr(0, 10), "7703420000");     // block 0
    EXPECT_EQ(Sent().back().substr(0, 10), "770342FF00"); // block 255
    EXPECT_EQ(link.SendNextBlock(), DOCK_FAILED);         // past the last block

    link.DrainInput();
    int verify = link.Verify(true);
    EXPECT_EQ(verify, DOCK_READ_FAILED); // the boot loader needs its time
    EXPECT_EQ(PollVerify(link), DOCK_OK);
    EXPECT_EQ(ReadFile(files_ / "flashed.bin"), std::string(image.begin(), image.begin() + 16384));

    EXPECT_EQ(link.Restart(true), DOCK_OK);  // the boot loader acknowledges
    EXPECT_EQ(link.Restart(false), DOCK_OK); // "00 77 10 00 04 BBBB": the 0 is dropped
    link.CloseFlashPort();
    EXPECT_EQ(link.port.progress, nullptr);
    auto state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "B");
    EXPECT_EQ(state["version"], "37");
}

TEST_F(FlashTest, VerifyAndRestartAnswers) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool send;
        int verify;
    };
    const Case cases[] = {
        {"response 1 to the request", {"--verify-response", "1"}, true, DOCK_VERIFY_RESPONSE_1},
        {"response 2 to the request", {"--verify-response", "2"}, true, DOCK_VERIFY_RESPONSE_2},
        {"response 1 while polling", {"--verify-response", "1"}, false, DOCK_VERIFY_FAILED},
        {"response 3 to the request", {"--verify-response", "3"}, true, DOCK_VERIFY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--mode", "A", "--verify-delay", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        StartSim(options);
        FlashLink link(Port());
        ASSERT_TRUE(
            link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 32))));
        ASSERT_EQ(link.BeginFlash(), DOCK_OK);
        while (link.SendNextBlock() == DOCK_MORE_BLOCKS) {
        }
        if (!c.send) {
            // The request went out earlier; this call only reads the answer.
            ASSERT_GT(SendRequest(link.port, OP_VERIFY), 0);
        }
        EXPECT_EQ(link.Verify(c.send), c.verify);
        link.CloseFlashPort();
    }

    StartSim({"--mode", "A", "--restart-tag", "AAAA", "--no-leading-zero"});
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 32))));
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    EXPECT_EQ(link.Restart(true), DOCK_OK);
    EXPECT_EQ(link.Restart(false), DOCK_BAD_MODE_TAG); // still the boot loader's tag
    link.CloseFlashPort();
}

TEST_F(FlashTest, AFailedReopenLeavesThePortClosed) {
    StartSim({"--mode", "A"});
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    EXPECT_FALSE(link.port.Open("/dev/no-such-dock"));
    EXPECT_EQ(link.port.isOpen, 0);
    EXPECT_EQ(link.SendNextBlock(), DOCK_NOT_OPEN);
    EXPECT_EQ(link.Verify(true), DOCK_NOT_OPEN);
}

class FirmwareUpdateTest : public FlashTest {
protected:
    std::vector<FirmwareStage> stages_;
    BlockProgress progress_;
    void Watch(FirmwareUpdate& update) {
        update.onStage = [this](FirmwareStage stage) { stages_.push_back(stage); };
        update.progress = progress_.Sink();
    }
};

TEST_F(FirmwareUpdateTest, WholeUpdateFromTheApplication) {
    StartSim({"--flash-out", files_ / "flashed.bin", "--version", "35"});
    const auto image = ringsim::BuildRomImage(0x29, 1024);
    FirmwareUpdate update(Port());
    Watch(update);
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", image)));
    EXPECT_EQ(update.Stage(), FirmwareStage::Ready);
    FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(stages_,
              (std::vector<FirmwareStage>{FirmwareStage::EnteringFlashMode, FirmwareStage::Starting,
                                          FirmwareStage::Writing, FirmwareStage::Verifying,
                                          FirmwareStage::Restarting, FirmwareStage::Succeeded}));
    EXPECT_EQ(progress_.calls, 64);
    EXPECT_EQ(update.Link().blockCount, 64);
    EXPECT_EQ(ReadFile(files_ / "flashed.bin"), std::string(image.begin(), image.end()));
    EXPECT_EQ(sim_->ReadState()["version"], "41");
    EXPECT_EQ(update.Link().port.isOpen, 0);
    EXPECT_EQ(update.Step(), -1); // ended: nothing more happens
}

TEST_F(FirmwareUpdateTest, StepsOneAtATimeWithPollsBetween) {
    StartSim({"--verify-delay", "250"});
    FirmwareUpdate update(Port());
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 32))));
    std::vector<int> waits;
    for (int wait = update.Step(); wait >= 0; wait = update.Step()) {
        waits.push_back(wait);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        ASSERT_LT(waits.size(), 500u) << "the update never ended";
    }
    EXPECT_TRUE(update.Result().Succeeded());
    // Every block is a step of its own, with no wait between them (start,
    // flash mode, descriptor, two blocks, the verified image); the verify
    // and restart answers are polled every 100 ms.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 0), 6);
    EXPECT_GE(std::count(waits.begin(), waits.end(), kPollIntervalMs), 2);
    for (int wait : waits)
        EXPECT_TRUE(wait == 0 || wait == kPollIntervalMs) << wait;
}

TEST_F(FirmwareUpdateTest, StopsBeforeAnyTrafficOnABadImage) {
    StartSim();
    FirmwareUpdate missing(Port());
    EXPECT_FALSE(missing.Load(files_ / "missing.rom"));
    EXPECT_EQ(missing.Result().code, DOCK_WRONG_IMAGE);
    EXPECT_NE(missing.Result().imageError.find("cannot use the firmware image"), std::string::npos);
    EXPECT_EQ(missing.Step(), -1);

    FirmwareUpdate boot(Port());
    EXPECT_FALSE(
        boot.Load(WriteImage(files_, "tag.rom", ringsim::BuildRomImage(0x25, 64, "CCCC"))));
    EXPECT_NE(boot.Result().imageError.find("not an application image"), std::string::npos);
    EXPECT_EQ(boot.RunToEnd().code, DOCK_WRONG_IMAGE);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(sim_->ReadState()["enter-flash"], "0");
}

TEST_F(FirmwareUpdateTest, GivesUpWhenTheCheckNeverAnswers) {
    StartSim({"--silent-op", "15"});
    FirmwareUpdate update(Port());
    Watch(update);
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_EQ(result.code, DOCK_READ_FAILED);
    EXPECT_EQ(result.failedAt, FirmwareStage::Verifying);
    EXPECT_EQ(stages_.back(), FirmwareStage::Failed);
    EXPECT_EQ(update.Link().port.isOpen, 0);
    EXPECT_EQ(sim_->ReadState()["restarts"], "0");
}

TEST_F(FirmwareUpdateTest, AFailedStepEndsTheUpdateAndClosesThePort) {
    // A boot loader that refuses the image.
    StartSim({"--verify-response", "1", "--verify-delay", "0"});
    FirmwareUpdate update(Port());
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_EQ(result.code, DOCK_VERIFY_RESPONSE_1);
    EXPECT_EQ(result.failedAt, FirmwareStage::Verifying);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(update.Link().port.isOpen, 0);

    FirmwareUpdate nowhere("/dev/no-such-dock");
    ASSERT_TRUE(nowhere.Load(WriteImage(files_, "app2.rom", ringsim::BuildRomImage(0x25, 64))));
    result = nowhere.RunToEnd();
    EXPECT_EQ(result.code, DOCK_OPEN_FAILED);
    EXPECT_EQ(result.failedAt, FirmwareStage::EnteringFlashMode);
}
