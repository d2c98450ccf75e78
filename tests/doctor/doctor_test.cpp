// korvi-cli doctor against real parts: umockdev's udev with a dock whose
// port is a pseudo-terminal, rules files in folders of the test's own, a
// real process named ModemManager, the ring simulator's port, the stand-in
// service, and the Secret Service of tests/with-keyring.sh or none. Runs
// under umockdev-wrapper.
#include "cli/doctor.h"
#include "cli/port_access_report.h"
#include "cloud/cloudsim_fixture.h"
#include "dock/dock_discovery.h"
#include "dock/ringsim_fixture.h"
#include "other_owner.h"
#include "platform/device_node_probe.h"
#include "platform/folder_probe.h"
#include "platform/process_scan.h"
#include "platform/secret_store.h"
#include "platform/udev_device_facts.h"
#include "platform/udev_rules.h"
#include "shell/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

using namespace korvi;

namespace {

const std::string kShippedRule =
    std::string(KORVI_SOURCE_DIR) + "/resources/linux/60-korvi-dock.rules";

// A mocked sysfs holding one dock: the USB device 10c4:ea60, its interface
// and serial port, and the tty /dev/ttyUSB0, whose node the test bed makes a
// pseudo-terminal. With markedByRule, the tty carries what korvi's udev rule
// gives it.
class DockBed {
public:
    explicit DockBed(bool markedByRule) : bed_(umockdev_testbed_new()) {
        std::string text =
            "P: /devices/pci0000:00/usb1/1-1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
            "A: idVendor=10c4\nA: idProduct=ea60\n\n"
            "P: /devices/pci0000:00/usb1/1-1/1-1:1.0\nE: SUBSYSTEM=usb\nE: "
            "DEVTYPE=usb_interface\n\n"
            "P: /devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0\nE: SUBSYSTEM=usb-serial\n\n"
            "P: /devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\nN: ttyUSB0\n"
            "E: DEVNAME=/dev/ttyUSB0\nE: SUBSYSTEM=tty\nE: MAJOR=188\nE: MINOR=0\nA: dev=188:0\n";
        if (markedByRule)
            text += "E: ID_MM_DEVICE_IGNORE=1\nE: TAGS=:uaccess:\nE: CURRENT_TAGS=:uaccess:\n";
        GError* error = nullptr;
        added_ = umockdev_testbed_add_from_string(bed_, text.c_str(), &error);
        EXPECT_TRUE(added_) << (error ? error->message : "");
        if (error) g_error_free(error);
    }
    ~DockBed() { g_object_unref(bed_); }
    DockBed(const DockBed&) = delete;
    DockBed& operator=(const DockBed&) = delete;

private:
    UMockdevTestbed* bed_;
    bool added_ = false;
};

// A mocked sysfs with no dock at all.
class EmptyBed {
public:
    EmptyBed() : bed_(umockdev_testbed_new()) {}
    ~EmptyBed() { g_object_unref(bed_); }
    EmptyBed(const EmptyBed&) = delete;
    EmptyBed& operator=(const EmptyBed&) = delete;

private:
    UMockdevTestbed* bed_;
};

// A running process whose name is "ModemManager": a copy of sleep, ended by
// its pid with the test. Given the folder that stands for /proc in the
// doctor's checks, it is shown there (a link to its /proc entry), so that a
// ModemManager of the machine's own is no test's.
class FakeModemManager {
public:
    explicit FakeModemManager(const std::string& procFolder = {}) {
        const std::string program = dir_ / "ModemManager";
        std::filesystem::copy_file("/bin/sleep", program);
        std::vector<std::string> args{program, "600"};
        std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
        // posix_spawn returns once the child has run its program: its name is set.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        if (pid_ > 0 && !procFolder.empty()) {
            shown_ = procFolder + "/" + std::to_string(pid_);
            std::filesystem::create_directory_symlink("/proc/" + std::to_string(pid_), shown_);
        }
    }
    ~FakeModemManager() {
        if (!shown_.empty()) std::filesystem::remove(shown_);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    FakeModemManager(const FakeModemManager&) = delete;
    FakeModemManager& operator=(const FakeModemManager&) = delete;
    pid_t Pid() const { return pid_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string shown_; // its link in the folder that stands for /proc
};

// Another process with the port open and flock'ed, as a serial terminal or
// a second korvi would have it; ended by its pid.
class PortHolder {
public:
    explicit PortHolder(const std::string& port) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~PortHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Held() const { return held_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Counts the opens of a file (a device node too), by anyone.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Watching() const { return watching_; }
    // The opens since the last call.
    int Opens() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                opens += (event->mask & IN_OPEN) != 0;
                p += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int fd_;
    bool watching_ = false;
};

// The rules folders of a test, in udev's order: "etc" first, "lib" last.
struct RulesFolders {
    TempDir dir;
    std::string Etc() const { return dir / "etc"; }
    std::string Lib() const { return dir / "lib"; }
    std::vector<std::string> All() const { return {Etc(), Lib()}; }
    void Put(const std::string& folder, const std::string& name, const std::string& text) const {
        Touch(folder + "/" + name, text);
    }
};

std::map<std::string, const DoctorCheck*> BySubject(const std::vector<DoctorCheck>& checks) {
    std::map<std::string, const DoctorCheck*> map;
    for (const DoctorCheck& c : checks)
        map.emplace(c.subject, &c);
    return map;
}

std::string Describe(const std::vector<DoctorCheck>& checks) {
    std::string text;
    for (const DoctorCheck& c : checks)
        text += std::to_string(static_cast<int>(c.verdict)) + " " + c.subject + ": " + c.detail +
                (c.fix.empty() ? "" : " / fix: " + c.fix) + "\n";
    return text;
}

class Doctor : public testing::Test {
protected:
    void SetUp() override {
        // The checks' texts below are English, in this process and in korvi-cli's.
        SetProgramLanguage(Language::English);
        EmptyBed probe;
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper: libudev would read the real /sys";
        places_.udevRulesFolders = rules_.All();
        places_.processFolder = processes_.Path();
        places_.dataFolder = data_.Path() + "/korvi/";
        places_.serverTimeoutMs = 5000;
    }
    void WriteSetting(const std::string& key, const std::string& value) {
        std::filesystem::create_directories(data_ / "korvi");
        std::ofstream(data_ / "korvi/setting.ini", std::ios::app) << "[Setting]\n"
                                                                  << key << "=" << value << "\n";
    }

    TempDir data_;
    ScopedEnv english_{"LC_ALL", "C.UTF-8"};
    RulesFolders rules_;
    TempDir processes_; // the processes the checks see: none but the test's
    DoctorPlaces places_;
};

} // namespace

TEST(DoctorProbes, RulesFilesThatMatchTheDock) {
    const std::string shipped = ReadFile(kShippedRule);
    ASSERT_FALSE(shipped.empty()) << kShippedRule;
    struct File {
        bool etc;
        const char* name;
        std::string text; // "->null": a link to /dev/null
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> found; // "folder/name uaccess mm"
    };
    const std::string tagOnly = "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"10c4\", "
                                "ATTRS{idProduct}==\"ea60\", MODE=\"0660\"\n";
    const Case cases[] = {
        {"korvi's rule",
         {{false, "60-korvi-dock.rules", shipped}},
         {"lib/60-korvi-dock.rules 1 1"}},
        {"no rules at all", {}, {}},
        {"a rule for other devices only",
         {{false, "50-other.rules",
           "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
           "TAG+=\"uaccess\"\n"}},
         {}},
        {"same vendor, another product",
         {{false, "50-cp210x.rules",
           "ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea70\", TAG+=\"uaccess\"\n"}},
         {}},
        {"the dock without uaccess",
         {{false, "50-dock.rules", tagOnly}},
         {"lib/50-dock.rules 0 0"}},
        {"patterns, upper case and a continued line",
         {{true, "70-mine.rules",
           "# the dock\nSUBSYSTEM==\"tty\", ATTRS{idVendor}==\"10C4|1a86\", \\\n"
           "  ATTRS{idProduct}==\"ea*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\"\n"}},
         {"etc/70-mine.rules 1 1"}},
        {"a commented rule", {{false, "60-korvi-dock.rules", "# " + tagOnly}}, {}},
        {"/etc overrides a file of the same name",
         {{false, "60-korvi-dock.rules", shipped}, {true, "60-korvi-dock.rules", tagOnly}},
         {"etc/60-korvi-dock.rules 0 0"}},
        {"/etc masks it with /dev/null",
         {{false, "60-korvi-dock.rules", shipped}, {true, "60-korvi-dock.rules", "->null"}},
         {}},
        {"a file not named .rules", {{false, "60-korvi-dock.rules.bak", shipped}}, {}},
        {"a rule excluding the product",
         {{false, "50-x.rules",
           "ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}!=\"ea60\", TAG+=\"uaccess\"\n"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesFolders folders;
        for (const File& f : c.files) {
            const std::string folder = f.etc ? folders.Etc() : folders.Lib();
            if (f.text == "->null") {
                std::filesystem::create_directories(folder);
                std::filesystem::create_symlink("/dev/null", folder + "/" + f.name);
            } else {
                folders.Put(folder, f.name, f.text);
            }
        }
        std::vector<std::string> found;
        for (const UdevRuleFile& r : FindUdevRulesFor("10c4", "ea60", folders.All()))
            found.push_back(r.path.substr(folders.dir.Path().size() + 1) + " " +
                            (r.uaccess ? "1" : "0") + " " + (r.mmIgnore ? "1" : "0"));
        EXPECT_EQ(found, c.found);
    }
}

TEST(DoctorProbes, FolderWritableMissingOrBlocked) {
    TempDir dir;
    Touch(dir / "file");
    struct Case {
        const char* name;
        std::string folder;
        bool exists, writable, creatable;
        int error;
    };
    const Case cases[] = {
        {"a writable folder", dir.Path() + "/", true, true, false, 0},
        {"missing, two levels down", dir / "a/b/korvi/", false, false, true, 0},
        {"a file in the way", dir / "file", true, false, false, ENOTDIR},
        {"under a regular file", dir / "file/korvi/", false, false, false, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderProbe p = ProbeFolder(c.folder);
        EXPECT_EQ(p.exists, c.exists);
        EXPECT_EQ(p.writable, c.writable);
        EXPECT_EQ(p.creatable, c.creatable);
        EXPECT_EQ(p.error, c.error);
    }
    // The probe leaves nothing behind and makes no folder.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"file"});
}

// The fix for a port this user may not open names the udev rule (to
// install, or to apply where it is there) and a group only where joining it
// opens the port: never root's, never one without read and write.
TEST(DoctorProbes, PortFixNamesOnlyAGroupThatOpensThePort) {
    TempDir dir;
    const std::string port = dir / "ttyUSB0";
    Touch(port, "");
    const std::string install = "install korvi's udev rule 60-korvi-dock.rules";
    const std::string apply = "korvi's udev rule is installed but not yet applied to this port";
    const struct {
        mode_t mode;
        bool otherGroup; // of a group the caller is not in: nogroup as root, else dialout's port
        bool ruleInstalled;
        std::string begins;
        bool joinGroup;
    } cases[] = {
        {0600, false, false, install, false}, {0600, false, true, apply, false},
        {0620, true, true, apply, false},     {0660, true, false, install, true},
        {0660, true, true, apply, true},
    };
    korvi::SetProgramLanguage(korvi::Language::English);
    const group* nogroup = ::getgrgid(65534);
    const std::string nogroupName = nogroup ? nogroup->gr_name : "65534";
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.ruleInstalled ? " rule" : " no rule"));
        std::string path = port, groupName = nogroupName;
        if (c.otherGroup && ::getuid() != 0) {
            // A normal user cannot give a file away: root made these.
            const OtherOwnerFile other =
                FindOtherOwnerFile(c.mode == 0620 ? "dialout-0620" : "dialout-0660");
            if (!other.skip.empty()) {
                skipped = other.skip;
                continue;
            }
            ASSERT_TRUE(other.problem.empty()) << other.problem;
            path = other.path;
            groupName = "dialout";
        } else {
            if (c.otherGroup && ::chown(port.c_str(), 0, 65534) != 0) continue;
            if (!c.otherGroup && ::getuid() == 0) {
                ASSERT_EQ(::chown(port.c_str(), 0, 0), 0);
            }
            ASSERT_EQ(::chmod(port.c_str(), c.mode), 0);
        }
        const std::string fix = korvi::PortAccessFix(path, "alice", c.ruleInstalled);
        EXPECT_EQ(fix.rfind(c.begins, 0), 0u) << fix;
        EXPECT_EQ(fix.find("usermod -aG " + groupName + " alice") != std::string::npos, c.joinGroup)
            << fix;
        EXPECT_EQ(fix.find("usermod -aG root"), std::string::npos) << fix;
    }
    if (!skipped.empty()) GTEST_SKIP() << "the cases of another group: " << skipped;
}

// Found in /proc (where the machine may run a ModemManager of its own) and
// in a folder that stands for it.
TEST(DoctorProbes, ProcessesFoundByName) {
    auto has = [](const std::vector<int>& pids, pid_t pid) {
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    };
    TempDir procFolder;
    pid_t pid;
    {
        FakeModemManager modem(procFolder.Path());
        ASSERT_GT(modem.Pid(), 0);
        pid = modem.Pid();
        EXPECT_TRUE(has(ProcessesNamed("ModemManager"), pid));
        EXPECT_EQ(ProcessCommand(pid), "ModemManager");
        EXPECT_EQ(ProcessesNamed("ModemManager", procFolder.Path()), std::vector<int>{pid});
        EXPECT_EQ(ProcessCommand(pid, procFolder.Path()), "ModemManager");
    }
    EXPECT_FALSE(has(ProcessesNamed("ModemManager"), pid));
    EXPECT_TRUE(ProcessesNamed("ModemManager", procFolder.Path()).empty());
    EXPECT_EQ(ProcessCommand(pid), "");
}

TEST(DoctorProbes, PortOwnerModeAndHolders) {
    RingSim ring;
    ASSERT_FALSE(ring.Port().empty());
    TempDir dir;
    const std::string port = dir / "dock"; // outside the test bed's /dev
    std::filesystem::create_symlink(ring.Port(), port);

    // The simulator keeps its end's terminal open, as no real dock does:
    // seen as one holder, with no lock.
    DeviceNodeState free = ProbeDeviceNode(port);
    EXPECT_TRUE(free.exists);
    EXPECT_TRUE(free.readWrite); // the terminal is this user's (or the test runs as root)
    EXPECT_EQ(free.mode.substr(0, 1), "c");
    EXPECT_FALSE(free.owner.empty());
    EXPECT_FALSE(free.group.empty());
    ASSERT_EQ(free.holders.size(), 1u);
    EXPECT_EQ(free.holders[0].name, "ringsim");

    PortHolder holder(port);
    ASSERT_TRUE(holder.Held());
    DeviceNodeState held = ProbeDeviceNode(port);
    std::vector<int> others;
    for (const NodeHolder& h : held.holders)
        if (h.name != "ringsim") others.push_back(h.pid);
    EXPECT_EQ(others, std::vector<int>{holder.Pid()});
    EXPECT_EQ(held.holders.size(), 2u);

    DeviceNodeState gone = ProbeDeviceNode(dir / "nothing");
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(gone.error, ENOENT);
}

TEST_F(Doctor, UdevPropertiesOfTheDock) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked by the rule" : "not marked");
        DockBed bed(marked);
        const TtyUdevFacts facts = ReadTtyUdevFacts("/dev/ttyUSB0");
        EXPECT_TRUE(facts.known);
        EXPECT_EQ(facts.mmIgnore, marked);
        EXPECT_EQ(facts.uaccess, marked);
        EXPECT_FALSE(ReadTtyUdevFacts("/dev/ttyUSB1").known);
    }
}

TEST_F(Doctor, EveryDockInDevicePathOrder) {
    UMockdevTestbed* bed = umockdev_testbed_new();
    struct Usb {
        const char* name;
        const char* vendor;
        const char* product;
        const char* tty;
    };
    // ttyUSB10 on the first hub port: neither sysfs nor text order is right.
    for (const Usb& u :
         {Usb{"1-1", "10c4", "ea60", "ttyUSB10"}, Usb{"1-2", "0403", "6001", "ttyUSB0"},
          Usb{"1-3", "10C4", "EA60", "ttyUSB2"}}) {
        gchar* usb = umockdev_testbed_add_device(bed, "usb", u.name, nullptr, "idVendor", u.vendor,
                                                 "idProduct", u.product, nullptr, "DEVTYPE",
                                                 "usb_device", nullptr);
        const std::string node = std::string("/dev/") + u.tty;
        gchar* tty = umockdev_testbed_add_device(bed, "tty", u.tty, usb, nullptr, "DEVNAME",
                                                 node.c_str(), nullptr);
        g_free(tty);
        g_free(usb);
    }
    EXPECT_EQ(FindDockPorts(), (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10"}));
    g_object_unref(bed);
}

// One broken part at a time, each with the checks it must fail and the fix
// they name; the Secret Service is missing in this program's run.
TEST_F(Doctor, EachBrokenPartFailsItsCheckWithAFix) {
    CloudSim cloud;
    CloudSim failing({"--fault", "503"}); // there, but every answer an error
    ASSERT_FALSE(cloud.Url().empty());
    rules_.Put(rules_.Lib(), "60-korvi-dock.rules", ReadFile(kShippedRule));
    struct Case {
        const char* name;
        bool dock, marked, modemManager, rule;
        std::string dataFolder, server, dockSetting;
        std::map<std::string, std::string> failed; // subject → a piece of its fix
        const char* unchecked = "";                // a subject this case leaves open
    };
    const std::string underFile = data_ / "file/korvi/";
    Touch(data_ / "file");
    const Case cases[] = {
        {"no dock", false, false, false, true, "", "", "", {{"dock", "lsusb"}}},
        {"the rule not applied, ModemManager running",
         true,
         false,
         true,
         true,
         "",
         "",
         "",
         {{"udev rule applied", "udevadm trigger"}, {"ModemManager", "ID_MM_DEVICE_IGNORE=1"}}},
        {"no rule at all",
         true,
         true,
         false,
         false,
         "",
         "",
         "",
         {{"udev rule", "/etc/udev/rules.d/"}}},
        {"no rule, ModemManager running, no dock",
         false,
         false,
         true,
         false,
         "",
         "",
         "",
         {{"dock", "lsusb"}, {"udev rule", "reload-rules"}, {"ModemManager", "udev rule"}}},
        // Its setting.ini is under the file too: the default server, which a
        // test machine may or may not reach.
        {"data folder under a file",
         true,
         true,
         false,
         true,
         underFile,
         "",
         "",
         {{"data folder", underFile}},
         "server"},
        {"server on a closed port",
         true,
         true,
         false,
         true,
         "",
         "http://127.0.0.1:9",
         "",
         {{"server", "firewall"}}},
        {"server with a bad address",
         true,
         true,
         false,
         true,
         "",
         "ftp://127.0.0.1",
         "",
         {{"server", "http:// or https://"}}},
        {"server name that does not resolve",
         true,
         true,
         false,
         true,
         "",
         "http://no-such-host.invalid",
         "",
         {{"server", "DNS"}}},
        {"server answering 503",
         true,
         true,
         false,
         true,
         "",
         failing.Url(),
         "",
         {{"server", "try again later"}}},
        {"\"Dock\" names a missing port",
         true,
         true,
         false,
         true,
         "",
         "",
         data_ / "gone",
         {{"dock", "remove \"Dock\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_ / "korvi");
        WriteSetting("Server", c.server.empty() ? cloud.Url() : c.server);
        if (!c.dockSetting.empty()) WriteSetting("Dock", c.dockSetting);
        std::unique_ptr<DockBed> dock;
        std::unique_ptr<EmptyBed> empty;
        if (c.dock)
            dock = std::make_unique<DockBed>(c.marked);
        else
            empty = std::make_unique<EmptyBed>();
        std::unique_ptr<FakeModemManager> modem;
        if (c.modemManager) modem = std::make_unique<FakeModemManager>(places_.processFolder);
        DoctorPlaces places = places_;
        if (!c.rule) places.udevRulesFolders = {data_ / "no-rules"};
        if (!c.dataFolder.empty()) places.dataFolder = c.dataFolder;

        std::vector<DoctorCheck> reported;
        const std::vector<DoctorCheck> checks =
            RunDoctorChecks(places, [&](const DoctorCheck& check) { reported.push_back(check); });
        SCOPED_TRACE(Describe(checks));
        EXPECT_EQ(reported.size(), checks.size());
        EXPECT_EQ(DoctorExitCode(checks), 1);
        std::map<std::string, std::string> failed;
        for (const DoctorCheck& check : checks) {
            if (check.verdict != Verdict::Fail) {
                EXPECT_TRUE(check.fix.empty()) << check.subject;
                continue;
            }
            EXPECT_FALSE(check.fix.empty()) << check.subject;
            if (check.subject == "Secret Service" || check.subject == c.unchecked) continue;
            failed[check.subject] = check.fix;
        }
        EXPECT_EQ(failed.size(), c.failed.size());
        for (const auto& [subject, fix] : c.failed) {
            ASSERT_EQ(failed.count(subject), 1u) << subject;
            EXPECT_NE(failed[subject].find(fix), std::string::npos)
                << subject << ": " << failed[subject];
        }
        const auto bySubject = BySubject(checks);
        ASSERT_EQ(bySubject.count("Secret Service"), 1u);
        EXPECT_EQ(bySubject.at("Secret Service")->verdict, Verdict::Fail);
    }
}

// korvi-cli doctor as a user runs it: one line per check, the verdict first,
// the summary last; another program holding the port is named.
TEST_F(Doctor, CommandPrintsOneLinePerCheck) {
    CloudSim cloud;
    RingSim ring;
    ASSERT_FALSE(ring.Port().empty());
    const std::string port = data_ / "dock";
    std::filesystem::create_symlink(ring.Port(), port);
    WriteSetting("Server", cloud.Url());
    WriteSetting("Dock", port);
    EmptyBed bed;
    OpenWatch watch(port);
    ASSERT_TRUE(watch.Watching());
    PortHolder holder(port);
    ASSERT_TRUE(holder.Held());
    EXPECT_GE(watch.Opens(), 1) << "the watch sees the holder open the port";
    ScopedEnv xdg("XDG_DATA_HOME", data_.Path().c_str());

    ProcessResult run = RunProcess({KORVI_CLI_PATH, "doctor"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 2u) << run.out;
    std::vector<std::string> subjects;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::string verdict = l.substr(0, l.find(' '));
        EXPECT_TRUE(verdict == "ok" || verdict == "FAIL" || verdict == "skip") << l;
        EXPECT_EQ(l.find_first_not_of(' ', verdict.size()), 6u) << l;
        EXPECT_EQ(verdict == "FAIL", l.find("; fix: ") != std::string::npos) << l;
        subjects.push_back(l.substr(6, l.find(':') - 6));
    }
    EXPECT_EQ(subjects,
              (std::vector<std::string>{"dock", "port access", "port in use", "udev rule",
                                        "udev rule applied", "ModemManager", "Secret Service",
                                        "data folder", "settings", "server"}));
    EXPECT_EQ(lines[0],
              "ok    dock: " + port + " (\"Dock\" in " + data_.Path() + "/korvi/setting.ini)");
    // The simulator keeps its terminal open too.
    std::string holders;
    for (const NodeHolder& h : ProbeDeviceNode(port).holders)
        holders += (holders.empty() ? "" : ", ") + h.name + " (pid " + std::to_string(h.pid) + ")";
    EXPECT_NE(holders.find(" (pid " + std::to_string(holder.Pid()) + ")"), std::string::npos);
    EXPECT_EQ(lines[2], "FAIL  port in use: " + port + " is held by " + holders +
                            "; fix: end that program (korvi needs the port to itself)");
    EXPECT_EQ(lines[8], "ok    settings: setting.ini and session.ini in " + data_.Path() +
                            "/korvi/ can be read");
    EXPECT_EQ(lines[9], "ok    server: " + cloud.Url() + " (\"Server\" in " + data_.Path() +
                            "/korvi/setting.ini) answered (HTTP 200)");
    EXPECT_EQ(lines.back().substr(0, 9), "summary: ");
    // --port names the dock to check instead of "Dock".
    ProcessResult named = RunProcess({KORVI_CLI_PATH, "--port", ring.Port(), "doctor"});
    EXPECT_EQ(named.out.substr(0, named.out.find('\n')),
              "ok    dock: " + ring.Port() + " (--port)");
    // The port was never opened: not a byte can have gone to the ring.
    EXPECT_EQ(watch.Opens(), 0);
}

// The service's check names its failure as every other part does, with
// what to do about that one; an answer of its own, even a 404, is the
// service there.
TEST_F(Doctor, TheServicesFailureIsNamedByWhatItIs) {
    CloudSim elsewhere;
    const std::string settingFile = places_.dataFolder + "setting.ini";
    struct Case {
        const char* name;
        std::vector<std::string> service; // cloudsim's options, none for a closed port
        Verdict verdict;
        std::string how; // after "SERVER (\"Server\" in ...) "
        std::string fix;
    };
    const Case cases[] = {
        {"no answer",
         {"--fault", "silent"},
         Verdict::Fail,
         "failed: the service did not answer in time (time-out)",
         "the service or the network is slow or down: try again later"},
        {"redirect elsewhere",
         {"--fault", "redirect"},
         Verdict::Fail,
         "failed: the service sent the request on to another address, which was refused: the "
         "sign-in and the data go nowhere else",
         "set \"Server\" in " + settingFile +
             " to the service's own address: this one sends requests elsewhere"},
        {"503",
         {"--fault", "503"},
         Verdict::Fail,
         "failed: the service answered with an error (HTTP 503)",
         "the service answers, but with an error: try again later; if it lasts, the service is "
         "down"},
        {"closed port",
         {},
         Verdict::Fail,
         "failed: cannot connect to the service (the connection was refused, or the network is "
         "down)",
         "check the network connection, a firewall or proxy, and that the service runs at that "
         "address (\"Server\" in " +
             settingFile + ")"},
        {"404", {"--fault", "404"}, Verdict::Ok, "answered (HTTP 404)", ""},
    };
    EmptyBed bed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CloudSim> cloud;
        std::string server = "http://127.0.0.1:9";
        if (!c.service.empty()) {
            std::vector<std::string> options = c.service;
            options.insert(options.end(), {"--redirect-to", elsewhere.Url()});
            cloud = std::make_unique<CloudSim>(options);
            server = cloud->Url();
        }
        std::filesystem::remove_all(data_ / "korvi");
        WriteSetting("Server", server);
        const std::vector<DoctorCheck> checks = RunDoctorChecks(places_);
        const auto bySubject = BySubject(checks);
        ASSERT_EQ(bySubject.count("server"), 1u);
        const DoctorCheck& check = *bySubject.at("server");
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.detail, server + " (\"Server\" in " + settingFile + ") " + c.how);
        EXPECT_EQ(check.fix, c.fix);
    }
    EXPECT_EQ(elsewhere.Requests(), "");

    // korvi-cli doctor's own line says the same.
    CloudSim redirecting({"--fault", "redirect", "--redirect-to", elsewhere.Url()});
    std::filesystem::remove_all(data_ / "korvi");
    WriteSetting("Server", redirecting.Url());
    ScopedEnv xdg("XDG_DATA_HOME", data_.Path().c_str());
    ProcessResult run = RunProcess({KORVI_CLI_PATH, "doctor"});
    EXPECT_NE(run.out.find("FAIL  server: " + redirecting.Url() + " (\"Server\" in " + settingFile +
                           ") failed: the service sent the request on to another address, "
                           "which was refused: the sign-in and the data go nowhere else; fix: "
                           "set \"Server\" in " +
                           settingFile + " to the service's own address"),
              std::string::npos)
        << run.out;
}

// A settings file that cannot be read fails its own check, with the file and
// what to do; the other file is not blamed.
TEST_F(Doctor, ASettingsFileThatCannotBeReadIsNamed) {
    WriteSetting("Server", "http://127.0.0.1:9");
    const std::string session = places_.dataFolder + "session.ini";
    std::filesystem::create_directories(session);
    EmptyBed bed;
    const std::vector<DoctorCheck> checks = RunDoctorChecks(places_);
    SCOPED_TRACE(Describe(checks));
    const auto bySubject = BySubject(checks);
    ASSERT_EQ(bySubject.count("settings"), 1u);
    const DoctorCheck& settings = *bySubject.at("settings");
    EXPECT_EQ(settings.verdict, Verdict::Fail);
    EXPECT_EQ(settings.detail, "cannot read " + session + ": not a file");
    EXPECT_EQ(settings.fix,
              "remove " + session + " or make it a readable file; korvi writes a new one");
    EXPECT_EQ(DoctorExitCode(checks), 1);
}

// The port as another user sees it: not this user's, with the group to join,
// and held by a process of root's, seen by its lock alone. Root runs
// korvi-cli as nobody (scripts/test's step as root; as a normal user,
// NormalUser.APortOfAGroupNotJoinedNamesTheGroup checks the group).
TEST_F(Doctor, APortOfRootsProcessAsRoot) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run korvi-cli as nobody";
    RingSim ring;
    ASSERT_FALSE(ring.Port().empty());
    const std::string port = data_ / "dock";
    std::filesystem::create_symlink(ring.Port(), port);
    WriteSetting("Dock", port);
    WriteSetting("Server", "http://127.0.0.1:9");
    std::filesystem::permissions(data_.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(data_ / "korvi", std::filesystem::perms(0755));
    std::filesystem::permissions(data_ / "korvi/setting.ini", std::filesystem::perms(0644));
    EmptyBed bed;
    ScopedEnv xdg("XDG_DATA_HOME", data_.Path().c_str());
    const DeviceNodeState node = ProbeDeviceNode(port);
    ASSERT_TRUE(node.exists);
    // Held by root: nobody cannot look at its descriptors, only at its lock.
    PortHolder holder(port);
    ASSERT_TRUE(holder.Held());

    ProcessResult run = RunProcess({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                    "--clear-groups", KORVI_CLI_PATH, "doctor"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("FAIL  port access: " + port + " (" + node.owner + ":" + node.group +
                           " " + node.mode + "): nobody may not open it"),
              std::string::npos)
        << run.out;
    // The terminal's group may only write to it: joining it is no fix.
    EXPECT_NE(run.out.find("sudo udevadm control --reload-rules && sudo udevadm trigger' and "
                           "plug the dock in again\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("usermod"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FAIL  port in use: " + port + " is held by " +
                           ProcessCommand(holder.Pid()) + " (pid " + std::to_string(holder.Pid()) +
                           "); fix: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("FAIL  data folder: " + data_.Path() + "/korvi/ is not writable"),
              std::string::npos)
        << run.out;
}

// Every part set up well: no check fails, the exit status is 0. Runs with a
// Secret Service.
TEST_F(Doctor, WithSecretServiceEverythingWellPasses) {
    CloudSim cloud;
    ASSERT_FALSE(cloud.Url().empty());
    rules_.Put(rules_.Lib(), "60-korvi-dock.rules", ReadFile(kShippedRule));
    WriteSetting("Server", cloud.Url());
    DockBed dock(true);
    // Running, but the dock is marked for it to leave alone.
    FakeModemManager modem(places_.processFolder);
    const std::vector<DoctorCheck> checks = RunDoctorChecks(places_);
    SCOPED_TRACE(Describe(checks));
    for (const DoctorCheck& c : checks) {
        EXPECT_EQ(c.verdict, Verdict::Ok) << c.subject;
        EXPECT_TRUE(c.fix.empty()) << c.subject;
    }
    EXPECT_EQ(DoctorExitCode(checks), 0);
    const auto bySubject = BySubject(checks);
    EXPECT_EQ(bySubject.size(), 10u);
    ASSERT_EQ(bySubject.count("Secret Service"), 1u);
    EXPECT_EQ(bySubject.at("Secret Service")->detail, "reachable; no sign-in stored yet");

    // A stored sign-in is told of, never shown.
    ASSERT_EQ(StoreSecret(places_.dataFolder, kTestToken), SecretResult::Ok);
    const std::vector<DoctorCheck> signedIn = RunDoctorChecks(places_);
    EXPECT_EQ(BySubject(signedIn).at("Secret Service")->detail, "reachable; a sign-in is stored");
    EXPECT_EQ(Describe(signedIn).find(kTestToken), std::string::npos);
    ASSERT_EQ(bySubject.count("ModemManager"), 1u);
    EXPECT_NE(bySubject.at("ModemManager")->detail.find("pid " + std::to_string(modem.Pid())),
              std::string::npos);
}
