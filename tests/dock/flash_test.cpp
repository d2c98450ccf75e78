/*
 * Flashes firmware images into a simulated ring and checks both what the code reports and what
 * crossed the wire. The first group drives FlashLink by hand in the order it needs: load an image,
 * begin, send blocks until none are left, verify, restart. The second group runs FirmwareUpdate,
 * which takes the same path by itself, and adds failures, refusals, repairs and restart checks.
 * Each test compares up to three views: the result, the frames collected as hex text, and the
 * simulator's own state and flashed bytes. Answers that must come within a short window are
 * retried on a fresh simulator, since a loaded machine can miss them.
 */
#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/flash_link.h"
#include "open_counter.h"
#include "ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

using namespace korvi;

namespace {

// Returns the full path so that a call can stand directly inside a load. Writing the same name
// again replaces the file, which the retry loops rely on when they write app.rom on every attempt.
std::string WriteImage(const TempDir& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    std::string path = dir / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to anyone who reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The ring's first answer to a check or restart request must come within the
// 50 ms the link waits for it; a machine starved by other tests can miss that
// window, and the link then polls. Such a miss, and only that, is tried again.
constexpr int kAttemptsForTheAnswerWindow = 3;

// True when an answer was taken by a poll although the case expects it directly after the request.
// With answerExpectedByPoll true it is false for every result, so such a case runs once and its
// first result stands.
bool MissedTheAnswerWindow(const FirmwareUpdateResult& result, bool answerExpectedByPoll) {
    return result.duringPoll && !answerExpectedByPoll;
}

// Records the calls of a progress callback: the last pair of done and total, and how many calls
// came. The callback holds a pointer to this object, so the object must stay in place for as long
// as the callback can be called.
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
    // The read failure doubles as "no answer yet": the loop goes on only while it is the result,
    // and any other code, good or bad, ends it. If no answer comes at all, the caller gets the
    // read failure after the last tick.
    int result = DOCK_READ_FAILED;
    for (int tick = 0; tick < kMaxPollTicks && result == DOCK_READ_FAILED; ++tick) {
        // The pause comes before the read, so the first poll is already one interval after the
        // request that the caller sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        // False means read only. Sending the request again on each tick would ask for a new check
        // instead of waiting for the one under way.
        result = link.Verify(false);
    }
    return result;
}

} // namespace

// Adds a frame recorder and a temporary folder to the simulator fixture. The recorder lives as
// long as the test and is not emptied when StartSim runs again, so tests that start several
// simulators remember its size first and look only at the frames after it.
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
    // Index 16383 is the last byte of 4096 words of 4 bytes each, so this shows that the image was
    // read to its very end.
    EXPECT_EQ(link.image[16383], ringsim::BuildRomImage(0x25, 4096)[16383]);

    // A smaller image leaves nothing of the larger one behind.
    const std::string small = WriteImage(files_, "small.rom", ringsim::BuildRomImage(0x27, 16));
    ASSERT_TRUE(link.LoadRomImage(small));
    // 16 words take 64 bytes, so index 64 is the first byte past the small image and 16383 the
    // last one the larger image had filled.
    EXPECT_EQ(link.image[64], 0);
    EXPECT_EQ(link.image[16383], 0);

    struct Case {
        const char* name;
        std::string path;
    };
    auto truncated = ringsim::BuildRomImage(0x25, 4096);
    // One byte short of 4096 * 4 = 16384 is enough: the load must refuse the file and not flash a
    // partly filled buffer.
    truncated.resize(4096 * 4 - 1); // the header announces more than the file holds
    const Case refused[] = {
        {"missing file", files_ / "missing.rom"},
        {"header longer than the file", WriteImage(files_, "cut.rom", truncated)},
        {"shorter than a header", WriteImage(files_, "tiny.rom", {1, 2, 3})},
    };
    for (const Case& c : refused) {
        // The good image is loaded again before each refusal, so there is something to clear.
        // Without it the zeros checked below could be left from the case before.
        ASSERT_TRUE(link.LoadRomImage(good));
        EXPECT_FALSE(link.LoadRomImage(c.path)) << c.name;
        // Nothing of the earlier image stays to be flashed.
        EXPECT_EQ(link.imageKind, 0) << c.name;
        EXPECT_EQ(link.imageWords, 0) << c.name;
        EXPECT_EQ(link.image[100], 0) << c.name;
    }

    // A fresh link, whose buffer no load has filled, so the check of the image byte below tells
    // whether reading the header alone writes there.
    FlashLink header(Port());
    EXPECT_TRUE(header.ReadRomHeader(good));
    // 0x25 is 37, and 37 >> 1 is 18: the lowest bit is dropped from the version before it is
    // compared.
    EXPECT_EQ(header.romVersion >> 1, 18);
    EXPECT_EQ(header.image[20], 0); // the image is not touched
    EXPECT_FALSE(header.ReadRomHeader(files_ / "missing.rom"));
}

TEST_F(FlashTest, WrongImageKindSendsNothing) {
    // The simulator is already in its boot loader, so the ring gives no ground for a refusal and
    // the image's kind is the only thing left to cause it.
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
    // The failed start has closed the port, and each later step must report that by its own code
    // instead of writing to a closed descriptor.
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
    // Set before the first block goes out, so the callback sees the whole transfer. CloseFlashPort
    // removes it again, which the end of this test checks.
    link.port.progress = progress.Sink();
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    // A block holds 16 words, or 64 bytes: 4096 / 16 = 256.
    EXPECT_EQ(link.blockCount, 256);
    // The mode query goes first, then the descriptor. After 77, opcode 02 and length 08 come the
    // version 2500 (0x0025) and the word count 0010 (0x1000 = 4096), both low byte first, and then
    // the tag 42424242, which is BBBB.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"770100", "7702082500001042424242"}));

    int result = DOCK_MORE_BLOCKS;
    int calls = 0;
    // The last block answers DOCK_OK instead of DOCK_MORE_BLOCKS, so 256 blocks take exactly 256
    // calls and no extra call is needed to learn that the image is complete.
    while (result == DOCK_MORE_BLOCKS) {
        result = link.SendNextBlock();
        ++calls;
    }
    EXPECT_EQ(result, DOCK_OK);
    EXPECT_EQ(calls, 256);
    EXPECT_EQ(progress.last, (std::pair<int64_t, int64_t>{256, 256}));
    // Frames 0 and 1 are the query and the descriptor, so the blocks begin at index 2. Length 42
    // is 66 bytes: a block number of two bytes, low byte first, and 64 bytes of data. Block 255
    // therefore reads FF00.
    EXPECT_EQ(Sent()[2].substr(0, 10), "7703420000");     // block 0
    EXPECT_EQ(Sent().back().substr(0, 10), "770342FF00"); // block 255
    EXPECT_EQ(link.SendNextBlock(), DOCK_FAILED);         // past the last block

    link.DrainInput();
    // True sends the request and waits briefly for an answer. No answer in that time is the
    // expected outcome here, and PollVerify then collects the answer without sending anything
    // more.
    int verify = link.Verify(true);
    EXPECT_EQ(verify, DOCK_READ_FAILED); // the boot loader needs its time
    EXPECT_EQ(PollVerify(link), DOCK_OK);
    EXPECT_TRUE(FlashedImage(files_ / "flashed.bin") ==
                std::string(image.begin(), image.begin() + 16384));

    // The restart has two answers. The call with true sends the request and takes the
    // acknowledgement; the call with false sends nothing and reads the announcement of the
    // application that started.
    EXPECT_EQ(link.Restart(true), DOCK_OK);  // the boot loader acknowledges
    EXPECT_EQ(link.Restart(false), DOCK_OK); // "00 77 10 00 04 BBBB": the 0 is dropped
    link.CloseFlashPort();
    // The callback points at a local object of this test, so closing the port must also let go of
    // it.
    EXPECT_EQ(link.port.progress, nullptr);
    auto state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "B");
    // The simulator reports versions in decimal: 37 is the 0x25 of the image.
    EXPECT_EQ(state["version"], "37");
}

// The same refusal has two codes, depending on the call that reads it. Response 1 read by the call
// that sent the request gives DOCK_VERIFY_RESPONSE_1; read by a polling call it gives the general
// DOCK_VERIFY_FAILED. Response 3 has no code of its own even when it comes at once.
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
        // The answer must come within the 50 ms the link waits; a machine starved
        // by other tests can miss that, which only a read failure shows.
        int verify = DOCK_READ_FAILED;
        // Each attempt needs a new simulator and a new link, because the earlier one has already
        // taken the blocks and the request. Only a read failure is tried again, so a wrong code
        // fails the test at once.
        for (int attempt = 1; attempt <= kAttemptsForTheAnswerWindow; ++attempt) {
            StartSim(options);
            FlashLink link(Port());
            ASSERT_TRUE(
                link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 32))));
            ASSERT_EQ(link.BeginFlash(), DOCK_OK);
            // The loop has no body: the call in the condition sends the block. It stops on any
            // code but DOCK_MORE_BLOCKS, including a failure, which the verify result then has to
            // show.
            while (link.SendNextBlock() == DOCK_MORE_BLOCKS) {
            }
            if (!c.send) {
                // The request went out earlier; this call only reads the answer.
                ASSERT_GT(SendRequest(link.port, OP_VERIFY), 0);
            }
            // With send false the request is already on its way, so this call plays the part of a
            // later poll and must report the general code.
            verify = link.Verify(c.send);
            link.CloseFlashPort();
            if (verify != DOCK_READ_FAILED) break;
        }
        EXPECT_EQ(verify, c.verify);
    }

    StartSim({"--mode", "A", "--restart-tag", "AAAA", "--no-leading-zero"});
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 32))));
    // No block and no verify request follow before the restart: this part looks only at how the
    // two restart answers are read.
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    EXPECT_EQ(link.Restart(true), DOCK_OK);
    // The acknowledgement was accepted above, yet the announcement carries the tag AAAA where the
    // application's BBBB is expected. A restart is therefore judged by its second answer, not by
    // the first.
    EXPECT_EQ(link.Restart(false), DOCK_BAD_MODE_TAG); // still the boot loader's tag
    link.CloseFlashPort();
}

TEST_F(FlashTest, AFailedReopenLeavesThePortClosed) {
    StartSim({"--mode", "A"});
    FlashLink link(Port());
    ASSERT_TRUE(link.LoadRomImage(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    ASSERT_EQ(link.BeginFlash(), DOCK_OK);
    // Opening another path on a link that is already open gives up the old port even when the new
    // one fails. If it stayed open, the blocks below would go to the earlier dock.
    EXPECT_FALSE(link.port.Open("/dev/no-such-dock"));
    EXPECT_EQ(link.port.isOpen, 0);
    EXPECT_EQ(link.SendNextBlock(), DOCK_NOT_OPEN);
    EXPECT_EQ(link.Verify(true), DOCK_NOT_OPEN);
}

TEST(RomImageTest, OnlyABadImageIsTheImagesFault) {
    // NotLoaded and Unreadable say nothing about the bytes of the image, so they do not count
    // against it. The table is written out by hand: a new ImageFault value is tested only once it
    // is added here.
    const std::pair<ImageFault, bool> cases[] = {
        {ImageFault::None, false},        {ImageFault::NotLoaded, false},
        {ImageFault::Unreadable, false},  {ImageFault::TooLarge, true},
        {ImageFault::Truncated, true},    {ImageFault::NotApplication, true},
        {ImageFault::NoWholeBlock, true},
    };
    for (const auto& [fault, content] : cases)
        EXPECT_EQ(IsContentFault(fault), content) << static_cast<int>(fault);
}

// Adds what a caller of FirmwareUpdate would observe: the stages it announces and its block
// progress. Both records belong to the fixture and gather over the whole test, so a test that
// compares them attaches them only to updates whose calls it wants to count.
class FirmwareUpdateTest : public FlashTest {
protected:
    // The stages in the order onStage must announce them. The list is compared as a whole, so a
    // missing, repeated or swapped stage fails. Ready is not in it: a successful load sets that
    // stage without announcing it.
    const std::vector<FirmwareStage> kAllStages{
        FirmwareStage::EnteringFlashMode, FirmwareStage::Starting,   FirmwareStage::Writing,
        FirmwareStage::Verifying,         FirmwareStage::Restarting, FirmwareStage::Succeeded};
    // Whether a frame of that start (such as "7704", the switch into the
    // boot loader) is among the frames.
    static bool Holds(const std::vector<std::string>& frames, const std::string& start) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The same digits further inside a frame, for example in block data, do not
        // count.
        return std::any_of(frames.begin(), frames.end(),
                           [&](const std::string& f) { return f.rfind(start, 0) == 0; });
    }
    std::vector<FirmwareStage> stages_;
    BlockProgress progress_;
    // The callbacks point into the fixture, which outlives the updates declared inside a test
    // body.
    void Watch(FirmwareUpdate& update) {
        update.onStage = [this](FirmwareStage stage) { stages_.push_back(stage); };
        update.progress = progress_.Sink();
    }
};

TEST_F(FirmwareUpdateTest, WholeUpdateFromTheApplication) {
    // Version 35 is below the image's 0x29 (41), so the update is not taken for a downgrade.
    StartSim({"--flash-out", files_ / "flashed.bin", "--version", "35"});
    const auto image = ringsim::BuildRomImage(0x29, 1024);
    FirmwareUpdate update(Port());
    Watch(update);
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", image)));
    EXPECT_EQ(update.Stage(), FirmwareStage::Ready);
    // Counting starts after the load and covers the whole run. A second open would mean that the
    // port was let go between two stages, where another program could take it.
    OpenCounter opens(Port());
    FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(opens.Count(), 1); // the switch, the blocks and the restart in one hold
    EXPECT_EQ(stages_, kAllStages);
    EXPECT_FALSE(update.Repairing());
    // The mode is asked first; the application is then switched into its
    // boot loader, which is asked again before the descriptor.
    auto sent = Sent();
    // An assertion that stops the test, because the lines below index into the list and take its
    // first three entries.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"770100", "77040100", "770100"}));
    // Version 2900 is 0x0029, and the word count 0004 is 0x0400 = 1024, both low byte first.
    EXPECT_EQ(sent[3], "7702082900000442424242");
    // 1024 words / 16 = 64 blocks, with one progress call for each.
    EXPECT_EQ(progress_.calls, 64);
    EXPECT_EQ(update.Link().blockCount, 64);
    EXPECT_TRUE(FlashedImage(files_ / "flashed.bin") == std::string(image.begin(), image.end()));
    EXPECT_EQ(sim_->ReadState()["version"], "41");
    EXPECT_EQ(update.Link().port.isOpen, 0);
    // A negative wait means there is no next step, which is also what ends the loop of a caller
    // that steps by itself.
    EXPECT_EQ(update.Step(), -1); // ended: nothing more happens
}

TEST_F(FirmwareUpdateTest, StepsOneAtATimeWithPollsBetween) {
    // A delay of 250 ms is longer than the 50 ms window after the request and the first poll
    // together, so the answer has to be found by polling.
    StartSim({"--verify-delay", "250"});
    FirmwareUpdate update(Port());
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 32))));
    std::vector<int> waits;
    // Step does one piece of work and returns how long to wait before the next: 0 to go on at
    // once, a positive number of milliseconds before a poll, negative when the update has ended.
    for (int wait = update.Step(); wait >= 0; wait = update.Step()) {
        waits.push_back(wait);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // A bound on the loop: an update that kept asking for another step would otherwise hang
        // the test instead of failing it.
        ASSERT_LT(waits.size(), 500u) << "the update never ended";
    }
    EXPECT_TRUE(update.Result().Succeeded());
    // Every block is a step of its own, with no wait between them (start,
    // flash mode, descriptor, two blocks, the verified image); the verify
    // and restart answers are polled every 100 ms.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 0), 6);
    // Only a lower bound, because the number of polls depends on how the machine's timing falls.
    // The number of steps without a wait above is exact.
    EXPECT_GE(std::count(waits.begin(), waits.end(), kPollIntervalMs), 2);
    for (int wait : waits)
        EXPECT_TRUE(wait == 0 || wait == kPollIntervalMs) << wait;
}

TEST_F(FirmwareUpdateTest, StopsBeforeAnyTrafficOnABadImage) {
    StartSim();
    auto oversized = ringsim::BuildRomImage(0x25, 65535);
    // The header still announces 65535 words, which the file does hold, so it is the size of the
    // file alone that makes this image too large.
    oversized.resize(kRomImageSize + 1);
    auto truncated = ringsim::BuildRomImage(0x25, 4096);
    truncated.resize(4096 * 4 - 1);
    struct Case {
        const char* name;
        std::string path;
        const char* error;
        ImageFault fault;
    };
    const Case cases[] = {
        {"missing", files_ / "missing.rom", "cannot read the firmware image",
         ImageFault::Unreadable},
        {"boot loader's tag",
         WriteImage(files_, "tag.rom", ringsim::BuildRomImage(0x25, 64, "CCCC")),
         "not an application image", ImageFault::NotApplication},
        // Fewer than 16 words: not one block to write.
        {"15 words", WriteImage(files_, "short.rom", ringsim::BuildRomImage(0x25, 15)),
         "holds no whole block", ImageFault::NoWholeBlock},
        {"a header only", WriteImage(files_, "header.rom", ringsim::BuildRomImage(0x25, 3)),
         "holds no whole block", ImageFault::NoWholeBlock},
        {"more than the ring's memory", WriteImage(files_, "big.rom", oversized),
         "larger than a whole image", ImageFault::TooLarge},
        {"shorter than its header says", WriteImage(files_, "cut.rom", truncated),
         "shorter than its header says", ImageFault::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareUpdate update(Port());
        Watch(update);
        EXPECT_FALSE(update.Load(c.path));
        EXPECT_EQ(update.Result().code, DOCK_WRONG_IMAGE);
        EXPECT_NE(update.Result().imageError.find(c.error), std::string::npos)
            << update.Result().imageError;
        EXPECT_EQ(update.Result().imageFault, c.fault);
        // A failed load leaves an update that has already ended. Stepping it does nothing, and
        // running it returns the load's error again without opening a stage.
        EXPECT_EQ(update.Step(), -1);
        EXPECT_EQ(update.RunToEnd().code, DOCK_WRONG_IMAGE);
    }
    EXPECT_EQ(FirmwareUpdate(Port()).Result().imageFault, ImageFault::NotLoaded);
    // The largest file the ring's memory holds is an image all the same.
    auto largest = ringsim::BuildRomImage(0x25, 65535);
    // The declared words are followed by filler up to the limit. A file may be longer than its
    // header says, as long as it stays within the ring's memory.
    largest.resize(kRomImageSize, 0xFF);
    EXPECT_TRUE(FirmwareUpdate(Port()).Load(WriteImage(files_, "largest.rom", largest)));
    // Stages and frames gather over every case above, so one look at the end covers them all.
    EXPECT_TRUE(stages_.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(sim_->ReadState()["enter-flash"], "0");
}

TEST_F(FirmwareUpdateTest, GivesUpWhenTheCheckNeverAnswers) {
    // The simulator stays silent to the check request, so the update has to run through all its
    // polls before it gives up.
    StartSim({"--silent-op", "15"});
    FirmwareUpdate update(Port());
    Watch(update);
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
    FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_EQ(result.code, DOCK_READ_FAILED);
    EXPECT_EQ(result.failedAt, FirmwareStage::Verifying);
    EXPECT_TRUE(result.duringPoll);
    EXPECT_EQ(stages_.back(), FirmwareStage::Failed);
    EXPECT_EQ(update.Link().port.isOpen, 0);
    // Without a good answer to the check the ring must not be told to restart into the new image.
    EXPECT_EQ(sim_->ReadState()["restarts"], "0");
}

TEST_F(FirmwareUpdateTest, AFailedStepEndsTheUpdateAndClosesThePort) {
    // A boot loader that refuses the image.
    FirmwareUpdateResult result;
    for (int attempt = 1; attempt <= kAttemptsForTheAnswerWindow; ++attempt) {
        StartSim({"--verify-response", "1", "--verify-delay", "0"});
        FirmwareUpdate update(Port());
        ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
        result = update.RunToEnd();
        EXPECT_EQ(update.Link().port.isOpen, 0);
        if (!MissedTheAnswerWindow(result, false)) break;
    }
    EXPECT_EQ(result.code, DOCK_VERIFY_RESPONSE_1);
    EXPECT_EQ(result.failedAt, FirmwareStage::Verifying);
    EXPECT_FALSE(result.duringPoll);
    EXPECT_FALSE(result.Succeeded());

    // Loading succeeds although the device does not exist, as it needs only the file. The port is
    // first opened by the run, so the failure belongs to its first stage.
    FirmwareUpdate nowhere("/dev/no-such-dock");
    ASSERT_TRUE(nowhere.Load(WriteImage(files_, "app2.rom", ringsim::BuildRomImage(0x25, 64))));
    result = nowhere.RunToEnd();
    EXPECT_EQ(result.code, DOCK_OPEN_FAILED);
    EXPECT_EQ(result.failedAt, FirmwareStage::EnteringFlashMode);
}

// The pair of failedAt and duringPoll tells where a failure was seen. The first two cases differ
// only in the delay: at 0 ms the refusal is read directly after the request, at 250 ms by a poll,
// and the code changes with it.
TEST_F(FirmwareUpdateTest, ImmediateAndPolledFailuresOfTheCheckAndTheRestart) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int code;
        FirmwareStage failedAt;
        bool duringPoll;
    };
    const Case cases[] = {
        {"check refused at once",
         {"--verify-response", "1", "--verify-delay", "0"},
         DOCK_VERIFY_RESPONSE_1,
         FirmwareStage::Verifying,
         false},
        {"check refused once polled",
         {"--verify-response", "1", "--verify-delay", "250"},
         DOCK_VERIFY_FAILED,
         FirmwareStage::Verifying,
         true},
        {"restart answered with another opcode",
         {"--wrong-opcode", "16"},
         DOCK_BAD_COMMAND,
         FirmwareStage::Restarting,
         false},
        {"new application with the boot loader's tag",
         {"--restart-tag", "AAAA"},
         DOCK_BAD_MODE_TAG,
         FirmwareStage::Restarting,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareUpdateResult result;
        for (int attempt = 1; attempt <= kAttemptsForTheAnswerWindow; ++attempt) {
            StartSim(c.options);
            FirmwareUpdate update(Port());
            ASSERT_TRUE(
                update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x25, 64))));
            result = update.RunToEnd();
            // A case that expects a direct answer is tried again if the answer came by a poll. The
            // cases that expect a poll leave after one attempt.
            if (!MissedTheAnswerWindow(result, c.duringPoll)) break;
        }
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.failedAt, c.failedAt);
        EXPECT_EQ(result.duringPoll, c.duringPoll);
    }
}

TEST_F(FirmwareUpdateTest, RepairsARingLeftInItsBootLoader) {
    StartSim({"--mode", "A", "--version", "35", "--flash-out", files_ / "flashed.bin"});
    const auto image = ringsim::BuildRomImage(0x29, 1024);
    FirmwareUpdate update(Port());
    Watch(update);
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", image)));
    EXPECT_TRUE(update.RunToEnd().Succeeded());
    // Repairing means that the mode query found the boot loader already running, so the switch was
    // left out. The stages announced are the same either way.
    EXPECT_TRUE(update.Repairing());
    EXPECT_EQ(stages_, kAllStages); // the same stages: a window tells them the same way
    // Asked for its mode, the boot loader is never asked to switch.
    auto sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "770100");
    // The second query comes from the start of the flashing itself, which asks again even though
    // the first answer already named the boot loader.
    EXPECT_EQ(sent[1], "770100");
    EXPECT_FALSE(Holds(sent, "7704"));
    EXPECT_TRUE(FlashedImage(files_ / "flashed.bin") == std::string(image.begin(), image.end()));
    auto state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "B");
    EXPECT_EQ(state["version"], "41");
    EXPECT_EQ(state["enter-flash"], "0");

    // A new load starts a new update, which finds the application again.
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", image)));
    EXPECT_FALSE(update.Repairing());
    EXPECT_TRUE(update.RunToEnd().Succeeded());
    EXPECT_FALSE(update.Repairing());
    EXPECT_EQ(sim_->ReadState()["enter-flash"], "1");
}

TEST_F(FirmwareUpdateTest, ADockPulledMidwayIsRepairedOnItsNewPort) {
    // The largest image: far more blocks than the terminal holds, so the
    // dock is pulled while blocks are still going out.
    StartSim(
        {"--version", "35", "--hangup-after-blocks", "100", "--flash-out", files_ / "flashed.bin"});
    const auto image = ringsim::BuildRomImage(0x29, 65535);
    const std::string path = WriteImage(files_, "app.rom", image);
    FirmwareUpdate cut(Port());
    ASSERT_TRUE(cut.Load(path));
    FirmwareUpdateResult result = cut.RunToEnd();
    // DOCK_FAILED alone does not tell a lost dock from a ring that refused; dockDisconnected makes
    // that difference for the caller.
    EXPECT_EQ(result.code, DOCK_FAILED); // a block could not be written
    EXPECT_EQ(result.failedAt, FirmwareStage::Writing);
    EXPECT_TRUE(result.dockDisconnected); // not a refusal of the ring's
    EXPECT_FALSE(cut.Repairing());
    auto state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "A"); // left in its boot loader with part of the image
    EXPECT_EQ(state["flash-blocks"], "100");
    EXPECT_EQ(state["enter-flash"], "1");

    // The dock comes back under a port name that may differ, so the repair is a new update on the
    // returned name and not a second run of the first one.
    const std::string port = sim_->WaitForReconnect();
    ASSERT_FALSE(port.empty()) << "the dock did not come back";
    // The first update did send its switch, 7704, so only frames after this point may be searched
    // for one.
    const size_t before = Sent().size();
    FirmwareUpdate repair(port);
    // The first update was not watched, so the stages and progress compared below come from the
    // repair alone.
    Watch(repair);
    ASSERT_TRUE(repair.Load(path));
    result = repair.RunToEnd();
    EXPECT_TRUE(result.Succeeded()) << result.code;
    EXPECT_TRUE(repair.Repairing());
    EXPECT_EQ(stages_, kAllStages);
    // 65535 words: 4095 whole blocks and a last one of 15 words.
    EXPECT_EQ(progress_.last, (std::pair<int64_t, int64_t>{4096, 4096}));
    auto sent = Sent();
    EXPECT_FALSE(Holds(
        std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()), "7704"));
    state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "B");
    EXPECT_EQ(state["version"], "41");
    EXPECT_EQ(state["enter-flash"], "1"); // only the first update's switch
    EXPECT_TRUE(FlashedImage(files_ / "flashed.bin") == std::string(image.begin(), image.end()));
}

TEST_F(FirmwareUpdateTest, EveryWordTheHeaderDeclaresIsWritten) {
    struct Case {
        const char* name;
        uint16_t words;
        int16_t blocks;
        std::string lastBlockTail; // the last block's last bytes on the wire, in hex
    };
    const Case cases[] = {
        // 16 bytes past the last whole block: the last block carries them and
        // 48 bytes of erased flash.
        {"4100 words", 4100, 257, std::string(96, 'F')},
        {"whole blocks", 4096, 256, ""},
        {"one word past a block", 17, 2, std::string(120, 'F')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim({"--mode", "A", "--flash-out", files_ / "flashed.bin"});
        // The cases share one output file, and 4100 words (16400 bytes) come before 4096 (16384
        // bytes). Removing it lets each case compare only bytes it flashed itself.
        std::remove((files_ / "flashed.bin").c_str());
        const size_t before = Sent().size();
        const auto image = ringsim::BuildRomImage(0x27, c.words);
        FirmwareUpdate update(Port());
        ASSERT_TRUE(update.Load(WriteImage(files_, "odd.rom", image)));
        EXPECT_TRUE(update.RunToEnd().Succeeded());
        EXPECT_EQ(update.Link().blockCount, c.blocks);
        // The ring holds every byte of the image, and nothing more.
        const std::string flashed = FlashedImage(files_ / "flashed.bin");
        EXPECT_EQ(flashed.size(), image.size());
        EXPECT_TRUE(flashed == std::string(image.begin(), image.end()));
        std::vector<std::string> blocks;
        const auto sent = Sent();
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i].rfind("770342", 0) == 0) blocks.push_back(sent[i]);
        ASSERT_EQ(blocks.size(), static_cast<size_t>(c.blocks));
        const std::string& last = blocks.back();
        // The last frame is as long as the others: 3 bytes of start, opcode and length, 2 of block
        // number and 64 of data make 69, at two hex digits each. A short rest is filled up, not
        // sent as a shorter block.
        EXPECT_EQ(last.size(), 2u * 69);
        // For 17 words, 16 fill the first block and 4 bytes remain, so 60 bytes of FF follow, or
        // 120 digits. An image of whole blocks must not end in such filler, which the other branch
        // checks.
        if (!c.lastBlockTail.empty())
            EXPECT_EQ(last.substr(last.size() - c.lastBlockTail.size()), c.lastBlockTail);
        else
            EXPECT_NE(last.substr(last.size() - 8), "FFFFFFFF");
    }
}

TEST_F(FirmwareUpdateTest, TheRingIsSwitchedOnlyAfterAValidAnswerToTheModeQuery) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int code;
    };
    // Silence, a wrong length and a wrong opcode all end in the same code: an answer that does not
    // fit counts as no answer.
    const Case cases[] = {
        {"silent", {"--silent-op", "1"}, DOCK_READ_FAILED},
        {"answer too long", {"--wrong-length", "1"}, DOCK_READ_FAILED},
        {"answer of another opcode", {"--wrong-opcode", "1"}, DOCK_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.options);
        const size_t before = Sent().size();
        FirmwareUpdate update(Port());
        Watch(update);
        ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 64))));
        const FirmwareUpdateResult result = update.RunToEnd();
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.failedAt, FirmwareStage::EnteringFlashMode);
        const auto sent = Sent();
        // The single query is the only frame of the run. It is neither repeated nor followed by
        // the switch, so the ring goes on running its application.
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
                  std::vector<std::string>{"770100"});
        auto state = sim_->ReadState();
        EXPECT_EQ(state["mode"], "B"); // left as it was
        EXPECT_EQ(state["enter-flash"], "0");
    }
}

TEST_F(FirmwareUpdateTest, NoRingOrAnOlderImageIsRefusedBeforeTheSwitch) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        uint16_t imageVersion;
        bool allowDowngrade;
        FlashRefusal refusal;
    };
    // The simulator's versions are decimal: 83 is above the image's 0x25 (37), so that pair is a
    // downgrade, while 37 is the same version and is allowed.
    const Case cases[] = {
        {"no ring in the dock", {"--no-ring"}, 0x29, false, FlashRefusal::NoRing},
        {"older image", {"--version", "83"}, 0x25, false, FlashRefusal::Downgrade},
        {"older image, allowed", {"--version", "83"}, 0x25, true, FlashRefusal::None},
        {"the same version", {"--version", "37"}, 0x25, false, FlashRefusal::None},
        // A ring left in its boot loader runs no firmware to go below.
        {"boot loader", {"--mode", "A", "--version", "83"}, 0x25, false, FlashRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.ring);
        const size_t before = Sent().size();
        FirmwareUpdate update(Port());
        update.allowDowngrade = c.allowDowngrade;
        ASSERT_TRUE(
            update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(c.imageVersion, 64))));
        const FirmwareUpdateResult result = update.RunToEnd();
        EXPECT_EQ(result.refusal, c.refusal);
        // A refusal is a failure like any other to a caller that looks only at Succeeded; refusal
        // adds the reason.
        EXPECT_EQ(result.Succeeded(), c.refusal == FlashRefusal::None);
        const auto sent = Sent();
        if (c.refusal != FlashRefusal::None) {
            EXPECT_EQ(result.failedAt, FirmwareStage::EnteringFlashMode);
            EXPECT_EQ(
                std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
                std::vector<std::string>{"770100"});
            EXPECT_EQ(sim_->ReadState()["mode"], "B");
        } else {
            EXPECT_EQ(sim_->ReadState()["version"], std::to_string(c.imageVersion));
        }
    }
}

TEST_F(FirmwareUpdateTest, TheAnnouncementThatCameWithTheAcknowledgementCounts) {
    // The acknowledgement and the announcement arrive together. Bytes read past the first must be
    // kept for the next read, or the update would wait for an announcement that has already come.
    StartSim({"--mode", "A", "--announce-with-ack", "--whole"});
    FirmwareUpdate update(Port());
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 64))));
    const FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_TRUE(result.Succeeded()) << result.code;
    EXPECT_FALSE(result.confirmedByQuery); // the announcement itself was read
    EXPECT_EQ(sim_->ReadState()["version"], "41");
}

TEST_F(FirmwareUpdateTest, TheRestartEndsAtItsDeadlineWithOneMoreQuestion) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool updated;
    };
    // The simulator takes opcodes in decimal, so 16 here is the request listed as hex 10 below.
    const Case cases[] = {
        // Runs the new version, but its announcement never came.
        {"silent restart", {"--silent-op", "16"}, true},
        {"never restarts", {"--stuck-in-boot-loader"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--mode", "A"};
        options.insert(options.end(), c.ring.begin(), c.ring.end());
        StartSim(options);
        FirmwareUpdate update(Port());
        // Sets how long the update waits for the announcement before it asks for the mode itself,
        // which keeps both cases short.
        update.restartDeadlineMs = 3000;
        ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 64))));
        const FirmwareUpdateResult result = update.RunToEnd();
        EXPECT_EQ(result.Succeeded(), c.updated) << result.code;
        // No announcement comes in either case, so here a success can rest only on the answer to
        // the final query.
        EXPECT_EQ(result.confirmedByQuery, c.updated);
        if (!c.updated) {
            EXPECT_EQ(result.code, DOCK_READ_FAILED);
            EXPECT_EQ(result.failedAt, FirmwareStage::Restarting);
        }
        // The last question is the mode query, after the restart request.
        const auto requests = sim_->Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2], "10");
        EXPECT_EQ(requests.back(), "01");
    }
}

// Only a ring that reports the image's version after its restart is
// updated; an announcement alone says only that some application started.
TEST_F(FirmwareUpdateTest, TheRestartedRingMustRunTheImagesVersion) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool updated;
        RestartCheck check;
        int code;
        bool confirmedByQuery;
    };
    const Case cases[] = {
        {"announced, the new version", {}, true, RestartCheck::NewVersion, DOCK_OK, false},
        {"announced, the old version",
         {"--restart-old-version"},
         false,
         RestartCheck::OtherVersion,
         DOCK_FAILED,
         false},
        {"not announced, the old version",
         {"--restart-old-version", "--no-announcement"},
         false,
         RestartCheck::OtherVersion,
         DOCK_FAILED,
         false},
        {"not announced, the new version",
         {"--no-announcement"},
         true,
         RestartCheck::NewVersion,
         DOCK_OK,
         true},
        {"still in the boot loader",
         {"--stuck-in-boot-loader"},
         false,
         RestartCheck::BootLoader,
         DOCK_READ_FAILED,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old version 35 differs from the image's 41, so the answer after the restart shows
        // which of the two is running.
        std::vector<std::string> options{"--version", "35"};
        options.insert(options.end(), c.ring.begin(), c.ring.end());
        StartSim(options);
        FirmwareUpdate update(Port());
        update.restartDeadlineMs = 3000;
        ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 64))));
        const FirmwareUpdateResult result = update.RunToEnd();
        EXPECT_EQ(result.Succeeded(), c.updated);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.restartCheck, c.check);
        // Set only when the query had to stand in for a missing announcement and found the new
        // version. An announced restart is queried too, but leaves it false.
        EXPECT_EQ(result.confirmedByQuery, c.confirmedByQuery);
        EXPECT_EQ(result.imageVersion, 0x29);
        // Filled in only when another version was found: 35 in those cases, and 0 both after a
        // success and when the boot loader is still running.
        EXPECT_EQ(result.restartedVersion, c.check == RestartCheck::OtherVersion ? 35 : 0);
        EXPECT_EQ(NextStepAfter(result),
                  c.updated ? FirmwareNextStep::None : FirmwareNextStep::RunAgain);
        if (!c.updated) {
            EXPECT_EQ(result.failedAt, FirmwareStage::Restarting);
        }
        // The ring was asked after the restart, announced or not.
        const auto requests = sim_->Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2], "10");
        EXPECT_EQ(requests.back(), "01");
        EXPECT_EQ(update.Link().port.isOpen, 0);
    }
}

// A failed update tells the block it could not write, and what comes next.
TEST_F(FirmwareUpdateTest, AFailureTellsTheBlockAndTheNextStep) {
    StartSim({"--version", "35", "--hangup-after-blocks", "5"});
    FirmwareUpdate update(Port());
    ASSERT_TRUE(update.Load(WriteImage(files_, "app.rom", ringsim::BuildRomImage(0x29, 65535))));
    const FirmwareUpdateResult result = update.RunToEnd();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.failedAt, FirmwareStage::Writing);
    // Only a lower bound: the terminal buffers blocks, so some are still written after the fifth
    // has reached the simulator, and how many varies from run to run.
    EXPECT_GT(result.failedBlock, 5);
    // 65535 words / 16 gives 4095 whole blocks and 15 words over, which take one more. The total
    // is reported even though most of the blocks were not sent.
    EXPECT_EQ(result.blockCount, 4096);
    EXPECT_TRUE(result.dockDisconnected);
    // A lost dock has to be plugged in again before another run, unlike a failed restart check,
    // after which running again is enough.
    EXPECT_EQ(NextStepAfter(result), FirmwareNextStep::ReplugAndRun);
}
