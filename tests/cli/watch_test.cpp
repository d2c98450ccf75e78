// korvi-cli watch against a mocked dock that comes and goes (umockdev's test
// bed), the ring simulator behind it and the stand-in service. The program
// runs under umockdev-wrapper. The simulators start before a test bed exists
// and so keep the real /dev; the dock's port is "Dock" of setting.ini, a link
// outside /dev to the ring's pseudo-terminal, which the test bed would hide.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "platform/udev_testbed.h"

#include "platform/sqlite_db.h"
#include "schema_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// Waits (at most 30 s) until ready says yes; false when it never did.
bool WaitUntil(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How long a stopped watch may take at most before a test calls it stuck:
// generous, for a loaded machine; watch itself ends within 2 s.
constexpr std::chrono::seconds kStopBound{10};

// korvi-cli watch with its lines as they come.
class Watch {
public:
    // options: watch's; json, verbose: korvi-cli's --json, -v before it.
    explicit Watch(std::vector<std::string> options, bool json = false, bool verbose = false) {
        options.insert(options.begin(), "watch");
        if (json) options.insert(options.begin(), "--json");
        if (verbose) options.insert(options.begin(), "-v");
        options.insert(options.begin(), KORVI_CLI_PATH);
        child_ = std::make_unique<ChildProcess>(options);
        lines_.push_back(child_->FirstLine());
    }
    // A watch that would not end is killed after the bound, not waited for.
    ~Watch() { child_->StopWithin(SIGTERM, kStopBound); }

    // The next line (at most 60 s away) that starts with one of starts,
    // passing over the others; empty when none came.
    std::string Next(const std::vector<std::string>& starts) {
        for (;;) {
            if (next_ == lines_.size()) {
                const std::string line = child_->NextLine(std::chrono::seconds(60));
                if (line.empty()) return {};
                lines_.push_back(line);
            }
            const std::string& line = lines_[next_++];
            for (const std::string& start : starts)
                if (line.rfind(start, 0) == 0) return line;
        }
    }
    // The next line (at most 60 s away) that holds part; empty when none came.
    std::string NextWith(const std::string& part) {
        for (;;) {
            if (next_ == lines_.size()) {
                const std::string line = child_->NextLine(std::chrono::seconds(60));
                if (line.empty()) return {};
                lines_.push_back(line);
            }
            const std::string& line = lines_[next_++];
            if (line.find(part) != std::string::npos) return line;
        }
    }
    // No line that starts with start comes for the whole time (the lines
    // that do come are kept).
    bool NoneWithin(const std::string& start, std::chrono::seconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            const std::string line = child_->NextLine(left);
            if (line.empty()) continue;
            lines_.push_back(line);
            if (line.rfind(start, 0) == 0) return false;
        }
    }
    // How many lines so far are exactly line.
    long Count(const std::string& line) const {
        return std::count(lines_.begin(), lines_.end(), line);
    }
    std::string Lines() const {
        std::string all;
        for (const std::string& line : lines_)
            all += line + "\n";
        return all;
    }
    // How many lines so far hold part.
    long CountWith(const std::string& part) const {
        return std::count_if(lines_.begin(), lines_.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    const std::string& Last() const { return lines_.back(); }
    // SIGTERM; watch's exit status.
    int Stop() { return child_->Stop(SIGTERM); }
    // The signal; watch's exit status once it has ended (kStillRunning when
    // it had not within kStopBound), with every line it wrote read.
    int StopWithin(int signal) {
        const int status = child_->StopWithin(signal, kStopBound);
        for (std::string line; !(line = child_->NextLine(std::chrono::seconds(5))).empty();)
            lines_.push_back(line);
        return status;
    }

private:
    std::unique_ptr<ChildProcess> child_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

class WatchTest : public testing::Test {
protected:
    void SetUp() override {
        // umockdev tells only while a test bed exists.
        Testbed probe;
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper: libudev would read the real /sys";
    }

    std::string DataFolder() const { return data_.Path() + "/korvi/"; }
    std::string Link() const { return data_ / "dock"; }

    // The service, the dock's link and two alarms; signed in.
    void Configure(const std::string& server) {
        std::filesystem::create_directories(DataFolder());
        std::ofstream(DataFolder() + "setting.ini")
            << "[Setting]\nServer=" << server << "\nDock=" << Link()
            << "\n[Clock]\nClock1=7.30.30.159\nClock2=21.5.30.224\n";
        SignIn();
    }
    void SignIn() {
        std::ofstream(DataFolder() + "session.ini")
            << "[Account]\nName=tester\nToken=" << kTestToken
            << "\nSocialType=mobile\nSocialId=10086\n";
    }

    // The folder of the simulated ring's data files.
    std::string DeviceFolder() const { return DataFolder() + "A1B2C3D4E5F6/"; }
    // The data files that wait there for an upload.
    size_t WaitingFiles() const {
        std::error_code error;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(DeviceFolder(), error))
            count += entry.path().extension() == ".dat";
        return count;
    }

    // The dock plugged in: its port there, then the kernel's uevents.
    void Plug(Testbed& bed, const RingSim& ring, const char* usbName, const char* ttyName) {
        std::filesystem::create_symlink(ring.Port(), Link());
        usb_ = bed.AddUsbDevice(usbName, "10c4", "ea60");
        tty_ = bed.AddSerialPort(usb_, ttyName).tty;
    }
    void Unplug(Testbed& bed) {
        std::filesystem::remove(Link());
        bed.Unplug(tty_);
        bed.Unplug(usb_);
    }

    TempDir data_;
    ScopedEnv xdg_{"XDG_DATA_HOME", data_.Path().c_str()};
    // No Secret Service: the plain token of session.ini is used.
    ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    ScopedEnv english_{"LC_ALL", "C.UTF-8"}; // watch's lines below are English
    std::string usb_, tty_;
};

} // namespace

TEST_F(WatchTest, SyncsAtEveryPlugInUntilSigterm) {
    RingSim ring({"--file", "41:3000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    ASSERT_FALSE(cloud.Url().empty());
    Configure(cloud.Url());
    Testbed bed;
    Watch watch({});
    ASSERT_EQ(watch.Next({"waiting for the dock"}), "waiting for the dock") << watch.Lines();

    Plug(bed, ring, "1-1", "ttyUSB3");
    EXPECT_EQ(watch.Next({"dock at "}), "dock at " + Link()) << watch.Lines();
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    std::map<std::string, std::string> state = ring.ReadState();
    EXPECT_EQ(state["clock-sets"], "1");
    EXPECT_EQ(state["alarms"], "071E1E9F15051EE000001E00");
    EXPECT_EQ(state["files-acked"], "1");
    EXPECT_EQ(cloud.Received("41.dat").size(), 3012u);
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "A1B2C3D4E5F6/41.dat"));
    // The health figures stay out of the output (and the journal) without -v,
    // but reach the window's home.dat.
    EXPECT_EQ(watch.CountWith("home: "), 0) << watch.Lines();
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "home.dat"));

    Unplug(bed);
    EXPECT_EQ(watch.Next({"dock removed"}), "dock removed") << watch.Lines();
    EXPECT_EQ(watch.Next({"waiting for the dock"}), "waiting for the dock") << watch.Lines();

    Plug(bed, ring, "1-2", "ttyUSB4");
    EXPECT_EQ(watch.Next({"dock at "}), "dock at " + Link()) << watch.Lines();
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "2");

    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("syncing"), 2) << watch.Lines();
    EXPECT_EQ(watch.Count("dock removed"), 1) << watch.Lines();
}

// With -v the home summary's figures are printed after the analysis.
TEST_F(WatchTest, PrintsTheHomeFiguresOnlyWhenVerbose) {
    RingSim ring({"--file", "41:3000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    Testbed bed;
    Watch watch({}, false, true);
    ASSERT_EQ(watch.Next({"waiting for the dock"}), "waiting for the dock") << watch.Lines();
    Plug(bed, ring, "1-1", "ttyUSB3");
    EXPECT_NE(watch.Next({"home: ", "synced", "sync failed"}).rfind("home: ", 0), std::string::npos)
        << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
}

// A summary the history cannot take (here one of a newer korvi) is said in
// watch's output too, as its --json stage.
TEST_F(WatchTest, SaysWhenTheHistoryDidNotTakeTheSummary) {
    RingSim ring({"--file", "42:3000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    { StampSchemaVersion(DataFolder() + "history.db", 99); }
    Testbed bed;
    Watch watch({}, true);
    Plug(bed, ring, "1-1", "ttyUSB3");
    const std::string stage = watch.NextWith("\"stage\":\"history-not-written\"");
    EXPECT_NE(stage.find("\"cause\":\"newer\""), std::string::npos) << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
}

// A stored alarm that cannot be read: watch's sync sets the clock and brings
// the data home, leaves the ring's alarms as they are, and says which alarm.
TEST_F(WatchTest, LeavesTheRingsAlarmsWhenAStoredOneCannotBeRead) {
    RingSim ring({"--file", "43:3000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    std::ofstream(DataFolder() + "setting.ini", std::ios::app) << "Clock3=25.77.30.999\n";
    Testbed bed;
    Watch watch({}, true);
    Plug(bed, ring, "1-1", "ttyUSB3");
    const std::string stage = watch.NextWith("\"stage\":\"alarms-unreadable\"");
    EXPECT_NE(stage.find("\"detail\":\"3\""), std::string::npos) << watch.Lines();
    EXPECT_NE(watch.NextWith("\"state\":\"synced\""), "") << watch.Lines();
    std::map<std::string, std::string> state = ring.ReadState();
    EXPECT_EQ(state["alarm-sets"], "0");
    EXPECT_EQ(state["clock-sets"], "1");
    EXPECT_EQ(state["files-acked"], "1");
    EXPECT_EQ(watch.CountWith("syncing-alarms"), 0) << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
}

// The service down or failing: the data file stays, the upload alone is
// tried again (no second download from the ring), and once the service is
// back at its address a retry sends the file.
TEST_F(WatchTest, KeepsTheDataWhileTheServiceIsDownAndUploadsItOnARetry) {
    struct Case {
        const char* name;
        std::vector<std::string> service; // cloudsim's options; empty: nothing listens
    };
    const Case cases[] = {
        {"not running", {}},
        {"answering 503", {"--fault", "503"}},
    };
    int number = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::to_string(++number) + ".dat";
        const std::string dataFile = DataFolder() + "A1B2C3D4E5F6/" + name;
        RingSim ring({"--file", std::to_string(number) + ":1500"});
        ASSERT_FALSE(ring.Port().empty());
        std::unique_ptr<CloudSim> service;
        std::string url;
        if (c.service.empty()) {
            CloudSim gone; // its address, with nobody there once it has ended
            url = gone.Url();
        } else {
            service = std::make_unique<CloudSim>(c.service);
            url = service->Url();
        }
        ASSERT_FALSE(url.empty());
        Configure(url);
        std::filesystem::remove(Link());
        std::filesystem::create_symlink(ring.Port(), Link());

        Watch watch({"--retry", "1"});
        ASSERT_EQ(watch.Next({"synced", "sync failed"}).rfind("sync failed: ", 0), 0u)
            << watch.Lines();
        EXPECT_TRUE(std::filesystem::exists(dataFile));
        const size_t ringRequests = ring.Requests().size();
        EXPECT_EQ(watch.Next({"uploaded", "upload failed"}).rfind("upload failed: ", 0), 0u)
            << watch.Lines();
        EXPECT_TRUE(std::filesystem::exists(dataFile));

        // The service is back at the same address.
        service.reset();
        const std::string port = url.substr(url.rfind(':') + 1);
        service = std::make_unique<CloudSim>(std::vector<std::string>{"--port", port});
        ASSERT_EQ(service->Url(), url);
        EXPECT_EQ(watch.Next({"uploaded"}), "uploaded") << watch.Lines();
        EXPECT_FALSE(std::filesystem::exists(dataFile));
        EXPECT_EQ(service->Received(name).size(), 1512u);
        EXPECT_EQ(ring.Requests().size(), ringRequests); // nothing pulled again

        EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
        EXPECT_EQ(watch.Count("syncing"), 1) << watch.Lines();
    }
}

// A dock whose port another program holds is no ring in the dock, nor a
// sync that fails: watch says who has it and syncs once it is let go.
TEST_F(WatchTest, ADockAnotherProgramHoldsIsSyncedOnceLetGo) {
    RingSim ring;
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    auto holder = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/flock", "--exclusive", "--no-fork", ring.Port(),
                                 "/bin/sh", "-c", "echo held; exec sleep 600"});
    ASSERT_EQ(holder->FirstLine(), "held");
    std::filesystem::create_symlink(ring.Port(), Link());

    Watch watch({});
    const std::string busy = watch.Next({"synced", "sync failed", "Another program"});
    EXPECT_NE(busy.find("process " + std::to_string(holder->Pid()) + ", sleep"), std::string::npos)
        << watch.Lines();
    EXPECT_EQ(watch.Count("syncing"), 0) << watch.Lines();
    holder.reset();
    EXPECT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "1");
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.CountWith("Another program"), 1) << watch.Lines();
}

// A "Dock" path that appears with no udev event at all (a link made later,
// a system without udevd) is found by watch's look once a second.
TEST_F(WatchTest, ADockPathThatAppearsWithoutAnEventIsFound) {
    RingSim ring;
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    ASSERT_FALSE(cloud.Url().empty());
    Configure(cloud.Url());
    Testbed bed; // udev is there, but tells of nothing
    Watch watch({});
    ASSERT_EQ(watch.Next({"waiting for the dock"}), "waiting for the dock") << watch.Lines();

    std::filesystem::create_symlink(ring.Port(), Link());
    EXPECT_EQ(watch.Next({"dock at "}), "dock at " + Link()) << watch.Lines();
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "1");

    std::filesystem::remove(Link());
    EXPECT_EQ(watch.Next({"dock removed"}), "dock removed") << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
}

// A dock without a ring is asked again until one is there: the port stays,
// the ring comes (the link now leads to a simulator with a ring in it).
TEST_F(WatchTest, ADockWithoutARingIsAskedAgainUntilOneIsPutIn) {
    RingSim empty({"--no-ring"});
    RingSim ring;
    CloudSim cloud;
    ASSERT_FALSE(empty.Port().empty());
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    std::filesystem::create_symlink(empty.Port(), Link());

    Watch watch({});
    EXPECT_EQ(watch.Next({"dock at "}), "dock at " + Link()) << watch.Lines();
    ASSERT_EQ(watch.Next({"no ring in the dock", "syncing"}), "no ring in the dock")
        << watch.Lines();
    const std::string next = data_ / "dock.next";
    std::filesystem::create_symlink(ring.Port(), next);
    std::filesystem::rename(next, Link());
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "1");
    const std::string emptySets = empty.ReadState()["clock-sets"];
    EXPECT_TRUE(emptySets.empty() || emptySets == "0") << emptySets;

    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("no ring in the dock"), 1) << watch.Lines();
    EXPECT_EQ(watch.Count("dock removed"), 0) << watch.Lines();
}

// SIGTERM while the ring's data file comes in (at the real line's pace): the
// sync stops between frames, nothing half written stays, nothing is sent.
TEST_F(WatchTest, SigtermDuringADownloadEndsCleanly) {
    RingSim ring({"--pace", "--file", "61:60000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    std::filesystem::create_symlink(ring.Port(), Link());

    Watch watch({});
    ASSERT_EQ(watch.Next({"status: Syncing the data ...", "synced", "sync failed"}),
              "status: Syncing the data ...")
        << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("synced"), 0) << watch.Lines();
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "A1B2C3D4E5F6/61.dat"));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "A1B2C3D4E5F6/yoki.tmp"));
    EXPECT_NE(ring.ReadState()["files-acked"], "1");
    EXPECT_EQ(cloud.Requests().find("/upload2"), std::string::npos) << cloud.Requests();
}

// SIGTERM or SIGINT while watch waits for something that does not end by
// itself (a reply of the service that never comes to its end, a ring that
// never answers): watch ends at once with exit status 0, the result its last
// line, and nothing reported as done. A file the service never confirmed
// stays in the data folder; a silent ring is asked nothing more.
TEST_F(WatchTest, ASignalEndsItWhateverItWaitsFor) {
    struct Case {
        const char* name;
        std::vector<std::string> ring; // ringsim's options; the dock is there with it
        bool dock;
        std::vector<std::string> service; // cloudsim's options
        bool filesWait;                   // data files wait in the data folder at the start
        const char* serviceRequest;       // the signal comes once the service has it ...
        const char* ringRequest;          // ... or the ring this opcode
        int signal;
        const char* kept; // a data file that must still wait in the data folder
    };
    const Case cases[] = {
        {"the home summary after a sync never comes",
         {"--file", "71:500"},
         true,
         {"--fault", "hang@/getJsonAppHome"},
         false,
         "=== GET /getJsonAppHome",
         nullptr,
         SIGTERM,
         nullptr},
        {"the home summary after a retried upload never comes",
         {},
         false,
         {"--fault", "hang@/getJsonAppHome"},
         true,
         "=== GET /getJsonAppHome",
         nullptr,
         SIGTERM,
         nullptr},
        {"the upload's reply never comes",
         {"--file", "72:500"},
         true,
         {"--fault", "hang@/upload2"},
         false,
         "=== POST /upload2",
         nullptr,
         SIGINT,
         "72.dat"},
        {"the ring is silent", {"--silent"}, true, {}, false, nullptr, "09", SIGTERM, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DeviceFolder());
        std::filesystem::remove(Link());
        RingSim ring(c.ring);
        CloudSim cloud(c.service);
        ASSERT_FALSE(ring.Port().empty());
        ASSERT_FALSE(cloud.Url().empty());
        Configure(cloud.Url());
        if (c.dock) std::filesystem::create_symlink(ring.Port(), Link());
        if (c.filesWait) {
            std::filesystem::create_directories(DeviceFolder());
            for (int n = 1; n <= 3; ++n)
                std::ofstream(DeviceFolder() + std::to_string(n) + ".dat") << "data " << n;
        }

        Watch watch({}, true);
        const bool reached = WaitUntil([&] {
            if (c.serviceRequest)
                return cloud.WholeRequests().find(c.serviceRequest) != std::string::npos;
            const std::vector<std::string> ops = ring.Requests();
            return std::find(ops.begin(), ops.end(), c.ringRequest) != ops.end();
        });
        EXPECT_TRUE(reached) << watch.Lines();
        EXPECT_EQ(watch.StopWithin(c.signal), 0) << watch.Lines();
        EXPECT_EQ(watch.Last(), R"({"event":"result","exit":0})") << watch.Lines();
        EXPECT_EQ(watch.CountWith(R"("state":"synced")"), 0) << watch.Lines();
        EXPECT_EQ(watch.CountWith(R"("state":"uploaded")"), 0) << watch.Lines();
        if (c.kept) {
            EXPECT_TRUE(std::filesystem::exists(DeviceFolder() + c.kept)) << c.kept;
        }
        // The signal came while the ring was asked for the time, a step
        // before the data file: the ring is never asked for that.
        if (c.ringRequest) {
            const std::vector<std::string> asked = ring.Requests();
            EXPECT_EQ(std::count(asked.begin(), asked.end(), "05"), 0) << watch.Lines();
        }
    }
}

// The dock pulled and plugged in again while its sync runs (the link gone
// and back, udev's events in between): once that sync has ended, it is a new
// plug-in, and the ring is synced again.
TEST_F(WatchTest, ARePlugDuringASyncIsANewPlugIn) {
    RingSim ring({"--pace", "--file", "81:60000"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    ASSERT_FALSE(cloud.Url().empty());
    Configure(cloud.Url());
    Testbed bed;
    Watch watch({});
    ASSERT_EQ(watch.Next({"waiting for the dock"}), "waiting for the dock") << watch.Lines();

    Plug(bed, ring, "1-1", "ttyUSB3");
    ASSERT_EQ(watch.Next({"status: Syncing the data ...", "synced", "sync failed"}),
              "status: Syncing the data ...")
        << watch.Lines();
    // The status comes before the port is opened for the file: the dock is
    // pulled once the ring has been asked for the file (05) and is sending.
    const auto asked = [&ring] {
        const std::vector<std::string> ops = ring.Requests();
        return std::find(ops.begin(), ops.end(), "05") != ops.end();
    };
    ASSERT_TRUE(WaitUntil(asked)) << watch.Lines();
    Unplug(bed);
    Plug(bed, ring, "1-2", "ttyUSB4");
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(watch.Next({"dock removed", "syncing"}), "dock removed") << watch.Lines();
    EXPECT_EQ(watch.Next({"dock at "}), "dock at " + Link()) << watch.Lines();
    EXPECT_EQ(watch.Next({"syncing"}), "syncing") << watch.Lines();
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "2");
    EXPECT_EQ(cloud.Received("81.dat").size(), 60012u);

    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("syncing"), 2) << watch.Lines();
}

// A sync that failed is tried again for the same plug-in once the back-off
// (30 s at first) has passed: nobody signed in at the plug-in, signed in
// since, the second try syncs.
TEST_F(WatchTest, AFailedSyncIsTriedAgainAfterABackOff) {
    RingSim ring({"--file", "91:500"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    ASSERT_FALSE(cloud.Url().empty());
    Configure(cloud.Url());
    std::filesystem::remove(DataFolder() + "session.ini");
    std::filesystem::create_symlink(ring.Port(), Link());

    Watch watch({});
    ASSERT_EQ(watch.Next({"synced", "sync failed"}).rfind("sync failed: ", 0), 0u) << watch.Lines();
    SignIn();
    EXPECT_EQ(watch.Next({"syncing", "dock removed"}), "syncing") << watch.Lines();
    ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "1");
    EXPECT_EQ(cloud.Received("91.dat").size(), 512u);

    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("dock at " + Link()), 1) << watch.Lines();
    EXPECT_EQ(watch.Count("syncing"), 2) << watch.Lines();
}

// A ring left in its boot loader is named, with what repairs it, and not
// synced again and again: trying changes nothing until it is updated (or
// plugged in again).
TEST_F(WatchTest, ARingInItsBootLoaderIsNamedAndNotTriedAgain) {
    RingSim ring({"--boot-loader"});
    CloudSim cloud;
    ASSERT_FALSE(ring.Port().empty());
    Configure(cloud.Url());
    std::filesystem::create_symlink(ring.Port(), Link());

    Watch watch({});
    const std::string failed = watch.Next({"synced", "sync failed"});
    EXPECT_EQ(failed.rfind("sync failed: ", 0), 0u) << watch.Lines();
    EXPECT_NE(failed.find("flash mode"), std::string::npos) << failed;
    EXPECT_NE(failed.find("korvi-cli flash"), std::string::npos) << failed;
    // Longer than the back-off after a failed sync.
    EXPECT_TRUE(watch.NoneWithin("syncing", std::chrono::seconds(35))) << watch.Lines();
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
    EXPECT_EQ(watch.Count("syncing"), 1) << watch.Lines();
    EXPECT_EQ(ring.ReadState()["clock-sets"], "0");
}

// More than ten data files wait (an upload takes ten): watch goes on with
// the upload until every file has reached the service, after a sync whose
// upload the service took, and after retries once the service is back.
TEST_F(WatchTest, UploadsUntilNoDataFileWaits) {
    struct Case {
        const char* name;
        bool serviceDownFirst;
    };
    const Case cases[] = {{"the service up", false}, {"the service failing at first", true}};
    int first = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first += 100;
        std::filesystem::remove(Link());
        std::filesystem::create_directories(DeviceFolder());
        std::map<std::string, std::string> files;
        for (int n = first + 1; n <= first + 13; ++n) {
            const std::string name = std::to_string(n) + ".dat";
            files[name] = "waiting file " + name;
            std::ofstream(DeviceFolder() + name) << files[name];
        }
        RingSim ring({"--file", std::to_string(first) + ":300"});
        ASSERT_FALSE(ring.Port().empty());
        auto service = std::make_unique<CloudSim>(
            c.serviceDownFirst ? std::vector<std::string>{"--fault", "503@/upload2"}
                               : std::vector<std::string>{});
        const std::string url = service->Url();
        ASSERT_FALSE(url.empty());
        Configure(url);
        std::filesystem::create_symlink(ring.Port(), Link());

        Watch watch({"--retry", "1"});
        if (c.serviceDownFirst) {
            ASSERT_EQ(watch.Next({"synced", "sync failed"}).rfind("sync failed: ", 0), 0u)
                << watch.Lines();
            // The service is back at the same address.
            service.reset();
            const std::string port = url.substr(url.rfind(':') + 1);
            service = std::make_unique<CloudSim>(std::vector<std::string>{"--port", port});
            ASSERT_EQ(service->Url(), url);
        } else {
            ASSERT_EQ(watch.Next({"synced", "sync failed"}), "synced") << watch.Lines();
        }
        EXPECT_TRUE(WaitUntil([this] { return WaitingFiles() == 0; }))
            << WaitingFiles() << " files wait\n"
            << watch.Lines();
        EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(service->Received(name), bytes) << name;
        EXPECT_EQ(service->Received(std::to_string(first) + ".dat").size(), 312u);
        EXPECT_EQ(watch.Count("syncing"), 1) << watch.Lines();
    }
}
