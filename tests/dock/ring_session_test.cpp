// One hold of the dock per job: the port opened once, another program's hold
// waited for, a late reply kept from the next request, the last request let
// out before the port closes; and a data stream held to its header.
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "dock/ring_session.h"
#include "open_counter.h"
#include "pty_pair.h"
#include "ringsim_fixture.h"
#include "sync/sync_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

std::string Reply(uint8_t op, uint8_t response, const std::string& payload = {}) {
    return std::string{char(kFrameHeader), char(op), char(response), char(payload.size())} +
           payload;
}

// Another program that holds the port (flock(1) takes it and becomes
// "sleep"), until it ends.
class ForeignHolder {
public:
    explicit ForeignHolder(const std::string& port)
        : child_({"/usr/bin/flock", "--exclusive", "--no-fork", port, "/bin/sh", "-c",
                  "echo held; exec sleep 600"}) {
        held_ = child_.FirstLine() == "held";
    }
    bool Held() const { return held_; }
    ChildProcess& Child() { return child_; }

private:
    ChildProcess child_;
    bool held_ = false;
};

} // namespace

class RingSessionTest : public DockTest {};

TEST_F(RingSessionTest, ASyncOfTwentyFilesOpensThePortOnce) {
    std::vector<std::string> options;
    for (int n = 1; n <= 20; ++n) {
        options.push_back("--file");
        options.push_back(std::to_string(n) + ":300");
    }
    StartSim(options);
    OpenCounter opens(Port());
    SyncRequest request;
    request.devicePath = Port();
    request.dataFolder = DataFolder();
    request.serverBaseUrl = "http://127.0.0.1:1"; // the upload is not what is counted
    request.finishDelayMs = 0;
    SyncJob job(request);
    SyncObserver quiet;
    const SyncResult result = job.Run(quiet);
    EXPECT_EQ(result.time, DOCK_OK);
    EXPECT_EQ(result.alarms, DOCK_OK);
    EXPECT_EQ(result.filesPulled, 20);
    EXPECT_EQ(opens.Count(), 1);
}

TEST_F(RingSessionTest, ACommandWaitsForAnotherProgramsHoldAndSaysWho) {
    StartSim();
    auto holder = std::make_unique<ForeignHolder>(Port());
    ASSERT_TRUE(holder->Held());
    RingLink ring(Port());
    std::vector<NodeHolder> told;
    int saidTimes = 0;
    DockWait wait;
    wait.waiting = [&](const std::vector<NodeHolder>& holders) {
        told = holders;
        ++saidTimes;
        holder.reset(); // the other program lets go once it was said
    };
    RingSession session(ring, wait);
    EXPECT_TRUE(session.Opened());
    EXPECT_TRUE(session.Open().waited);
    EXPECT_EQ(saidTimes, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].name, "sleep");
    EXPECT_EQ(ring.SyncTime(), DOCK_OK);
}

TEST_F(RingSessionTest, AHoldLongerThanTheWaitFailsNamingTheHolder) {
    StartSim();
    ForeignHolder holder(Port());
    ASSERT_TRUE(holder.Held());
    RingLink ring(Port());
    DockWait wait;
    wait.waitMs = 300;
    RingSession session(ring, wait);
    EXPECT_FALSE(session.Opened());
    EXPECT_EQ(session.Open().access, PortAccess::Busy);
    ASSERT_FALSE(session.Open().holders.empty());
    EXPECT_EQ(session.Open().holders[0].pid, holder.Child().Pid());
    EXPECT_FALSE(IsKorviProgram(session.Open().holders[0]));

    std::atomic<bool> cancel{true}; // a signal ends the wait at once
    wait.waitMs = kDockBusyWaitMs;
    wait.cancel = &cancel;
    RingSession cancelled(ring, wait);
    EXPECT_TRUE(cancelled.Open().cancelled);
}

// The answer to a request that came just after its wait is not the answer
// to the next request of its kind.
TEST_F(RingSessionTest, AReplyThatComesLateIsNotTakenByTheNextRequest) {
    PtyPair pty;
    RingLink ring(pty.Path());
    RingSession session(ring);
    ASSERT_TRUE(session.Opened());
    // However slowly a loaded machine lets the test's ring send the late
    // reply, it comes within the wait for it.
    ring.port.overdueGraceMs = ring.port.overdueQuietMs = 20000;
    std::mutex lock;
    std::condition_variable changed;
    bool firstEnded = false;
    int first = -100, second = -100;
    std::thread program([&] {
        first = ring.SyncTime();
        {
            std::lock_guard<std::mutex> guard(lock);
            firstEnded = true;
        }
        changed.notify_all();
        second = ring.SyncTime();
    });
    EXPECT_EQ(pty.Take(11).size(), 11u); // the first request, left unanswered
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return firstEnded; });
    }
    pty.Send(Reply(OP_SET_TIME, 0, "\x01"));               // its answer, late: "taken"
    EXPECT_EQ(pty.Take(11).size(), 11u);                   // the second request
    pty.Send(Reply(OP_SET_TIME, 0, std::string(1, '\0'))); // refused
    program.join();
    EXPECT_EQ(first, DOCK_READ_FAILED);
    EXPECT_EQ(second, DOCK_FAILED);
}

// A request still in the driver's queue when the job ends reaches the ring.
TEST_F(RingSessionTest, TheLastRequestGoesOutBeforeThePortCloses) {
    PtyPair pty;
    {
        DockPort port;
        ASSERT_TRUE(port.Open(pty.Path()));
        ASSERT_GT(SendRequest(port, OP_STOP_TRANSFER), 0);
        port.Close(); // nothing read it yet
    }
    EXPECT_EQ(pty.Take(3), (std::string{char(kFrameHeader), char(OP_STOP_TRANSFER), 0}));
}

// The ring's data stream is held to what its header declares.
TEST_F(RingSessionTest, ADataStreamEndsAtItsDeclaredSize) {
    auto header = [](uint32_t dataBytes, uint32_t number, size_t len) {
        std::string h = "\x01\x02\x03\x04";
        for (uint32_t v : {dataBytes, number})
            for (int i = 0; i < 4; ++i)
                h += char((v >> (8 * i)) & 0xFF);
        return h.substr(0, len);
    };
    struct Case {
        const char* name;
        std::vector<std::string> frames; // after the address reply
        int result;
    };
    const std::string more(1, '\x01');
    const Case cases[] = {
        {"more bytes than the header declared",
         {Reply(OP_FILE_HEADER, 1, header(4, 7, 12)), Reply(OP_FILE_DATA, 1, "abcd"),
          Reply(OP_FILE_DATA, 1, "efgh")},
         DOCK_LENGTH_CHECK_FAILED},
        {"a header that declares more than any ring holds",
         {Reply(OP_FILE_HEADER, 1, header(kMostDataFileBytes, 7, 12))},
         DOCK_LENGTH_CHECK_FAILED},
        {"a header of 11 bytes", {Reply(OP_FILE_HEADER, 0, header(0, 7, 11))}, DOCK_BAD_LENGTH},
        {"data before any header", {Reply(OP_FILE_DATA, 1, "abcd")}, DOCK_LENGTH_CHECK_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        RingLink ring(pty.Path());
        std::atomic<bool> cancel{false};
        int result = -100;
        std::thread program([&] { result = ring.DownloadDataFile(cancel, DataFolder()); });
        EXPECT_EQ(pty.Take(3).size(), 3u); // the address query
        pty.Send(Reply(OP_DEVICE_ADDRESS, 0, "\x01\x02\x03\x04\x05\x06"));
        EXPECT_EQ(pty.Take(3).size(), 3u); // the file request
        for (const std::string& frame : c.frames)
            pty.Send(frame);
        // The ring is told to stop: what it sends is no file.
        EXPECT_EQ(pty.Take(3), (std::string{char(kFrameHeader), char(OP_STOP_TRANSFER), 0}));
        program.join();
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(ring.lastDataFile.empty());
        const std::string folder = DataFolder() + "060504030201/";
        EXPECT_FALSE(fs::exists(folder + "7.dat"));
        EXPECT_FALSE(fs::exists(folder + "yoki.tmp"));
    }
}
