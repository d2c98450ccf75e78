#include "cli_fixture.h"
#include "dock/serial_label.h"
#include "lock_waiter.h"
#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "shell/data_lock.h"
#include "shell/text.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

// Takes the arguments by value, so the program's path can go in front without touching the
// caller's list, which UsageErrors still prints after the run.
ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), KORVI_CLI_PATH);
    return RunProcess(std::move(args));
}

// Writes a firmware image for korvi-cli flash; its path.
std::string WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file. The image is therefore complete on disk before the path is returned and a
    // child process opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return path;
}

} // namespace

class CliTest : public DockTest {
protected:
    // The port option has to stand before the command, so it is inserted at the front and Cli then
    // puts the program before that: {"info"} becomes the program, --port, the port, info. A later
    // StartSim in the same test is picked up by the next call, since the port is not kept here.
    ProcessResult OnSim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", sim_->Port()});
        return Cli(std::move(args));
    }
};

TEST_F(CliTest, UsageErrors) {
    // These are command lines that must be refused before any work: no command, an unknown one,
    // missing, surplus or repeated arguments, an option without its value. A retry value must be a
    // plain number above zero, so both "0" and "5s" are here. No simulator is started, so an exit
    // status of 2 cannot come from an answer of the ring.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"set-alarms", "7.30.30.1"},
        {"flash"},
        {"flash", "--allow-downgrade"},
        {"flash", "a.rom", "b.rom"},
        {"flash", "--force", "a.rom"},
        {"--port"},
        {"--bogus", "info"},
        {"info", "extra"},
        {"label", "--export"},
        {"label", "extra"},
        {"label", "--printer", "a", "--printer", "b"},
        {"watch", "extra"},
        {"watch", "--retry"},
        {"watch", "--retry", "0"},
        {"watch", "--retry", "5s"},
    };
    for (const auto& args : cases) {
        ProcessResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err.find("用法：korvi-cli"), std::string::npos);
    }
}

TEST_F(CliTest, WithoutADockNothingIsSent) {
    // No CP210x is plugged into a test machine.
    ProcessResult find = Cli({"find"});
    // The two commands report the same finding on different streams: for find it is the answer and
    // goes to standard output, for info it is an error with a remedy and goes to standard error.
    // Both exit with 1.
    EXPECT_EQ(find.exitCode, 1);
    EXPECT_EQ(find.out, "未找到充电座\n");
    ProcessResult info = Cli({"info"});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.err.find("korvi-cli: 未找到充电座；解决办法："), std::string::npos);
}

TEST_F(CliTest, InfoAddressAndTrace) {
    // Whole answers: the trace shows each read as it came.
    StartSim({"--version", "37", "--address", "060504030201", "--whole"});
    ProcessResult info = OnSim({"--trace", "info"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out, "name: korvi\nversion: 18\nring: 1\nmode: BBBB\n");
    EXPECT_NE(info.err.find("> 77 0C 00\n"), std::string::npos);
    EXPECT_NE(info.err.find("< 77 01 00 08 25 00 01 00 42 42 42 42\n"), std::string::npos);

    ProcessResult address = OnSim({"address"});
    EXPECT_EQ(address.exitCode, 0);
    EXPECT_EQ(address.out, "060504030201\n");
}

// No reply is never a value: info and address print nothing for it and say
// why; a ring in its boot loader is named, with the command that repairs it.
TEST_F(CliTest, InfoAndAddressFailWithoutAReply) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        const char* command;
        const char* said;
    };
    const Case cases[] = {
        {"lost device-info reply", {"--silent-op", "1"}, "info", "上没有戒指应答"},
        {"lost address reply", {"--silent-op", "8"}, "address", "上没有戒指应答"},
        {"ring in its boot loader", {"--boot-loader"}, "info", "korvi-cli flash"},
        {"ring in its boot loader", {"--boot-loader"}, "address", "korvi-cli flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.command);
        StartSim(c.sim);
        const ProcessResult run = OnSim({c.command});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, SetTimeAndAlarms) {
    StartSim();
    ProcessResult time = OnSim({"set-time"});
    EXPECT_EQ(time.exitCode, 0);
    EXPECT_EQ(time.out, "result: 0 成功！\n");
    ProcessResult alarms = OnSim({"set-alarms", "7.30.30.145", "6.0.30.0", "23.59.30.255"});
    EXPECT_EQ(alarms.exitCode, 0);
    EXPECT_EQ(sim_->ReadState()["alarms"], "071E1E9106001E00173B1EFF");
    EXPECT_EQ(sim_->ReadState()["clock-sets"], "1");

    StartSim({"--refuse"});
    ProcessResult refused = OnSim({"set-time"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "result: 1 失败！\n");
}

// set-alarms takes hour.minute.30.flags and nothing else; any other text is
// a usage error before the ring is asked anything, wherever it stands.
TEST_F(CliTest, SetAlarmsTakesOnlyTheFullForm) {
    StartSim();
    const struct {
        const char* text;
        const char* block; // the alarm's four bytes as the ring gets them; none: refused
    } cases[] = {
        {"7.30.30.159", "071E1E9F"},
        {"0.0.30.0", "00001E00"},
        {"23.59.30.255", "173B1EFF"},
        {"07.05.30.001", "07051E01"},
        {"7.30", nullptr},
        {"7.30.30", nullptr},
        {"6.0", nullptr},
        {"7", nullptr},
        {"", nullptr},
        {"23.59.99.255", nullptr},
        {"7.30.31.159", nullptr},
        {"24.0.30.0", nullptr},
        {"7.60.30.0", nullptr},
        {"7.30.30.256", nullptr},
        {"25.77.30.999", nullptr},
        {"+7.30.30.1", nullptr},
        {"-1.30.30.1", nullptr},
        {"7.30.30.1 ", nullptr},
        {" 7.30.30.1", nullptr},
        {"7..30.1", nullptr},
        {"7.30.30.", nullptr},
        {"7.30.30.159.0", nullptr},
        {"007.30.30.1", nullptr},
        {"7.30.030.1", nullptr},
        {"7.30.30.0001", nullptr},
        {"99999999999.0.30.0", nullptr},
    };
    int sets = 0;
    for (const auto& c : cases) {
        for (int place = 0; place < 3; ++place) {
            SCOPED_TRACE(std::string("\"") + c.text + "\" as alarm " + std::to_string(place + 1));
            std::vector<std::string> args = {"set-alarms", "8.0.30.31", "9.15.30.96", "10.0.30.0"};
            args[1 + place] = c.text;
            const ProcessResult run = OnSim(args);
            if (c.block) {
                ++sets;
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.out, "result: 0 成功！\n");
                std::string block = "08001E1F090F1E600A001E00";
                block.replace(place * 8, 8, c.block);
                EXPECT_EQ(sim_->ReadState()["alarms"], block);
            } else {
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err.rfind("korvi-cli: 不是闹钟：" + std::string(c.text) + "（", 0),
                          0u)
                    << run.err;
                EXPECT_NE(run.err.find("set-alarms A1 A2 A3"), std::string::npos) << run.err;
            }
            // A refused text never reaches the ring, as no block made of it.
            EXPECT_EQ(sim_->ReadState()["alarm-sets"], std::to_string(sets));
        }
    }
}

TEST_F(CliTest, DownloadUntilEmpty) {
    StartSim({"--file", "12345:100"});
    ProcessResult first = OnSim({"download"});
    EXPECT_EQ(first.exitCode, 0);
    // The path printed is the data folder, a folder named for the device and the file's number
    // with .dat, so 12345 ends up as 12345.dat. The second download on the same simulator finds
    // nothing, which shows that the first one took the file off the ring.
    EXPECT_EQ(first.out, "file: " + DataFolder() + "A1B2C3D4E5F6/12345.dat\nresult: 0 成功！\n");
    ProcessResult empty = OnSim({"download"});
    EXPECT_EQ(empty.exitCode, 0); // no data is not a failure
    EXPECT_EQ(empty.out, "result: 6 没有数据可同步！\n");

    // Here the ring hands over a file that is cut short. Unlike the empty ring, this must end as a
    // failure, and no "file:" line may appear, because the whole of standard output is compared.
    StartSim({"--file", "1:100", "--short-file", "3"});
    ProcessResult shortFile = OnSim({"download"});
    EXPECT_EQ(shortFile.exitCode, 1);
    EXPECT_EQ(shortFile.out, "result: 14 未知错误！\n");
}

// A download waits while another program's sync talks to the ring of this
// data folder, says so, and goes on once the ring is free.
TEST_F(CliTest, ADownloadWaitsForAnotherProgramsRingSteps) {
    StartSim({"--file", "7:100"});
    korvi::FileLock ringSteps;
    ASSERT_EQ(korvi::LockRingSteps(ringSteps, DataFolder()), korvi::FileLock::Result::Locked);
    ChildProcess download({KORVI_CLI_PATH, "--json", "--port", sim_->Port(), "download"});
    EXPECT_NE(download.FirstLine().find("正在等待另一个同步结束..."), std::string::npos)
        << download.FirstLine();
    EXPECT_EQ(sim_->ReadState()["files-left"], "1"); // the ring was not asked meanwhile
    ringSteps.Unlock();
    EXPECT_EQ(download.Wait(), 0);
    EXPECT_EQ(sim_->ReadState()["files-left"], "0");
}

TEST_F(CliTest, StopInitModeAndAPortThatIsNotThere) {
    StartSim();
    EXPECT_EQ(OnSim({"stop"}).out, "result: 0 成功！\n");
    EXPECT_EQ(OnSim({"init-mode"}).exitCode, 0);
    EXPECT_EQ(sim_->ReadState()["init-mode"], "1");

    // Cli is called directly, since OnSim would put the simulator's port in. A port that cannot be
    // opened is reported as a result line with -1, in the same form as a result from the ring.
    ProcessResult missing = Cli({"--port", "/dev/no-such-dock", "set-time"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "result: -1 打开串口失败！\n");
}

TEST_F(CliTest, Flash) {
    // The simulator writes what it was flashed with to this file, so the test can compare it with
    // the image that was sent.
    StartSim({"--flash-out", data_ / "flashed.bin"});
    auto image = ringsim::BuildRomImage(0x27, 512);
    const std::string path = WriteImage(data_ / "app.rom", image);
    ProcessResult run = OnSim({"flash", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "result: 0 成功！\n");
    EXPECT_EQ(run.err.find('['), std::string::npos); // no bar when not a terminal
    EXPECT_NE(run.err.find("戒指已进入刷机模式\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("正在修复"), std::string::npos) << run.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary images into the test
    // log.
    EXPECT_TRUE(FlashedImage(data_ / "flashed.bin") == std::string(image.begin(), image.end()));
    // The image was built with version 0x27, which is 39, and half of that rounded down is 19.
    EXPECT_EQ(OnSim({"info"}).out, "name: korvi\nversion: 19\nring: 1\nmode: BBBB\n");

    ProcessResult missing = OnSim({"flash", data_ / "missing.rom"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "result: 8 该文件不适用该设备！\n");
    EXPECT_NE(missing.err.find("korvi-cli: 无法使用固件文件 " + data_ / "missing.rom" + "："),
              std::string::npos)
        << missing.err;
}

// korvi-cli flash checks what the window checks before the ring is touched:
// a ring in the dock, and an image not older than its firmware unless asked.
TEST_F(CliTest, FlashRefusesNoRingAndAnOlderImage) {
    // One ring and one run of flash. The flag adds --allow-downgrade, and err must appear
    // somewhere on standard error. A "%1" in err stands for the simulator's port, which is not
    // known until the ring has been started.
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool allowDowngrade;
        int exitCode;
        std::string err; // a line of standard error
    };
    // The image has version 39, shown as 19, and the older-image cases use a ring at 83, shown as
    // 41. Both messages use the halved numbers. The last two cases differ in the flag alone, so
    // the flag is what turns the refusal into a flash.
    const Case cases[] = {
        {"no ring in the dock",
         {"--no-ring"},
         false,
         1,
         "korvi-cli: " +
             std::string("%1 上的充电座里没有戒指：请将设备放入充电座，再运行同样的 flash")},
        {"an older image",
         {"--version", "83"},
         false,
         1,
         "korvi-cli: 固件文件的版本 19 低于戒指固件的版本 41：确要降级，请加上 --allow-downgrade"},
        {"an older image, allowed", {"--version", "83"}, true, 0, "戒指已进入刷机模式"},
    };
    const std::string path = WriteImage(data_ / "app.rom", ringsim::BuildRomImage(0x27, 512));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.ring);
        std::vector<std::string> args{"flash", path};
        // Inserted after the command, because it is an option of flash: the line becomes flash
        // --allow-downgrade and then the path.
        if (c.allowDowngrade) args.insert(args.begin() + 1, "--allow-downgrade");
        ProcessResult run = OnSim(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::string line = c.err;
        if (const size_t at = line.find("%1"); at != std::string::npos)
            line.replace(at, 2, sim_->Port());
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        if (c.exitCode != 0) {
            // A refused flash may send the ring a single request and must leave it in mode B. Any
            // further request would mean that the checks came too late, after the ring had been
            // touched.
            EXPECT_EQ(sim_->Requests(), std::vector<std::string>{"01"}); // only asked
            EXPECT_EQ(sim_->ReadState()["mode"], "B");
        } else {
            // The simulator's state holds the raw number, 39, and not the halved 19 that the
            // messages show.
            EXPECT_EQ(sim_->ReadState()["version"], "39");
        }
    }
}

TEST_F(CliTest, FlashRepairsARingLeftInItsBootLoader) {
    // The dock is pulled halfway through a flash (the largest image: far
    // more blocks than the terminal holds), then comes back on a new port.
    StartSim({"--version", "35", "--hangup-after-blocks", "100"});
    const std::string path = WriteImage(data_ / "app.rom", ringsim::BuildRomImage(0x29, 65535));
    ProcessResult cut = OnSim({"flash", path});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.out, "result: 1 失败！\n");
    EXPECT_NE(
        cut.err.find("korvi-cli: 升级时充电座被断开；请插好充电座，再运行同样的 flash 以修复戒指"),
        std::string::npos)
        << cut.err;
    // The cut leaves the ring in mode A after one request to enter flashing. The second run starts
    // from this state, so the two checks have to hold for the repair below to mean anything.
    EXPECT_EQ(sim_->ReadState()["mode"], "A");
    EXPECT_EQ(sim_->ReadState()["enter-flash"], "1");

    // The simulator comes back under another port, so the repair names it explicitly. An empty
    // string means that it did not come back, and the test stops there because the rest would run
    // without a dock.
    const std::string port = sim_->WaitForReconnect();
    ASSERT_FALSE(port.empty()) << "the dock did not come back";
    ProcessResult repair = Cli({"--port", port, "flash", path});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out, "result: 0 成功！\n");
    EXPECT_NE(repair.err.find("正在修复：戒指停在引导程序中\n"), std::string::npos) << repair.err;
    auto state = sim_->ReadState();
    EXPECT_EQ(state["mode"], "B");
    // 0x29 is 41, which info shows as 20.
    EXPECT_EQ(state["version"], "41");
    EXPECT_EQ(state["enter-flash"], "1"); // the repair never asked for the switch
    EXPECT_EQ(OnSim({"info"}).out, "name: korvi\nversion: 20\nring: 1\nmode: BBBB\n");
}

// label: the ring on the simulator, a plain file standing for the printer's
// device, settings of the test's own.
class CliLabelTest : public CliTest {
protected:
    // Replaces the whole file, so a setting from an earlier call does not linger. Failures depends
    // on this: its second call drops the record file that the first one had set. The folder is
    // created first because an output stream does not create directories.
    void Configure(const std::string& lines) {
        std::filesystem::create_directories(DataFolder());
        std::ofstream(DataFolder() + "setting.ini") << lines;
    }
    // Reads the counter from disk, where the finished child process left it. "none" is what comes
    // back if the key is missing, so a lost counter cannot pass for a number.
    std::string SavedCounter() const {
        return korvi::WideToUtf8(
            korvi::ReadIniValue(DataFolder() + "setting.ini", L"Zebar", L"Number", L"none"));
    }
    static std::tm Today() {
        std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        return today;
    }
    // Runs a label that must succeed and gives its serial, which carries
    // the date of either side of the run.
    std::string PrintLabel(std::vector<std::string> args, const std::string& prefix, int counter) {
        const std::tm before = Today();
        ProcessResult run = OnSim(std::move(args));
        const std::tm after = Today();
        return CheckSerial(run, {prefix, before, after}, counter);
    }
    // The prefix and the dates either side of a run.
    struct SerialForm {
        std::string prefix;
        std::tm before, after;
    };
    // The serial of a label that must have printed, with the given number.
    static std::string CheckSerial(const ProcessResult& run, const SerialForm& form, int counter) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The serial is the first line, and the next check demands that it is also the whole
        // output. If there is no line break at all, the substring is everything printed and that
        // comparison fails.
        const std::string serial = run.out.substr(0, run.out.find('\n'));
        EXPECT_EQ(run.out, serial + "\n");
        EXPECT_TRUE(serial == korvi::FormatLabelSerial(form.prefix, form.before, counter) ||
                    serial == korvi::FormatLabelSerial(form.prefix, form.after, counter))
            << serial << " is not number " << counter;
        return serial;
    }
    std::string Setting() const { return DataFolder() + "setting.ini"; }
};

TEST_F(CliLabelTest, PrintsTheSerialAndAppendsTheRecord) {
    StartSim({"--address", "060504030201"});
    const std::string device = data_ / "lp0", record = data_ / "record.txt";
    Touch(device, "");
    Configure("[Setting]\nMac=" + record + "\n[Zebar]\nNumber=41\nPRNS=KV\nDevice=" + device +
              "\n");
    const std::string serial = PrintLabel({"label"}, "KV", 41);
    // The job is built from default label settings, which fits because the settings above change
    // none of the layout. The copy in zebra.txt must hold the same bytes as the device.
    EXPECT_EQ(ReadFile(device), korvi::FormatLabelJob(korvi::LabelSettings{}, serial));
    EXPECT_EQ(ReadFile(DataFolder() + "zebra.txt"), ReadFile(device));
    EXPECT_EQ(ReadFile(record), serial + ",060504030201\r\n");
    EXPECT_EQ(SavedCounter(), "42");

    // --printer and --export before the settings.
    const std::string otherDevice = data_ / "lp1", otherRecord = data_ / "other.txt";
    // The settings still name the first device and record, so the run below proves that the
    // options win. The first two files must keep exactly their old contents, while the counter is
    // shared and moves from 42 to 43.
    Touch(otherDevice, "");
    const std::string next =
        PrintLabel({"label", "--printer", otherDevice, "--export", otherRecord}, "KV", 42);
    EXPECT_EQ(ReadFile(otherDevice), korvi::FormatLabelJob(korvi::LabelSettings{}, next));
    EXPECT_EQ(ReadFile(otherRecord), next + ",060504030201\r\n");
    EXPECT_EQ(ReadFile(record), serial + ",060504030201\r\n");
    EXPECT_EQ(ReadFile(device), korvi::FormatLabelJob(korvi::LabelSettings{}, serial));
    EXPECT_EQ(SavedCounter(), "43");
}

// Labels started at once on one dock, as a line with several scripts would:
// each takes a number of its own and the counter moves on by one per label.
TEST_F(CliLabelTest, LabelsStartedAtOnceNeverShareANumber) {
    StartSim({"--address", "060504030201"});
    const std::string device = data_ / "lp0", record = data_ / "record.txt";
    Touch(device, "");
    Configure("[Setting]\nMac=" + record + "\n[Zebar]\nNumber=41\nPRNS=KV\nDevice=" + device +
              "\n");
    constexpr int kLabels = 3;
    // Sized in full before the threads start: each thread writes through a reference to its own
    // element, and a vector that grew would leave those references dangling.
    std::vector<ProcessResult> runs(kLabels);
    const std::tm before = Today();
    {
        // The inner block joins every thread before the results are read. Both dates are taken
        // outside it, so they enclose all the runs.
        std::vector<std::thread> started;
        for (ProcessResult& run : runs)
            started.emplace_back([this, &run] { run = OnSim({"label"}); });
        for (std::thread& t : started)
            t.join();
    }
    const std::tm after = Today();
    std::set<std::string> serials, expected, lines;
    for (const ProcessResult& run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        serials.insert(run.out.substr(0, run.out.find('\n')));
    }
    // The numbers 41, 42 and 43 on both dates: three serials on an ordinary day, six if midnight
    // passed in between.
    for (int n = 41; n < 41 + kLabels; ++n)
        for (const std::tm& day : {before, after})
            expected.insert(korvi::FormatLabelSerial("KV", day, n));
    // A set drops duplicates, so two labels with the same number would leave fewer than three
    // entries here.
    EXPECT_EQ(serials.size(), static_cast<size_t>(kLabels));
    for (const std::string& serial : serials) {
        EXPECT_EQ(expected.count(serial), 1u) << serial;
        lines.insert(serial + ",060504030201");
    }
    EXPECT_EQ(SavedCounter(), std::to_string(41 + kLabels));
    // One record line and one job per label, whole.
    std::istringstream recorded(ReadFile(record));
    std::set<std::string> recordLines;
    for (std::string line; std::getline(recorded, line);)
        recordLines.insert(line.substr(0, line.find('\r')));
    EXPECT_EQ(recordLines, lines);
    // Finding each job whole and then comparing the total length rules out both mixed-up jobs and
    // surplus bytes. The jobs may stand in any order, since it is not fixed which label gets to
    // print first.
    const std::string printed = ReadFile(device);
    size_t jobBytes = 0;
    for (const std::string& serial : serials) {
        const std::string job = korvi::FormatLabelJob(korvi::LabelSettings{}, serial);
        EXPECT_NE(printed.find(job), std::string::npos) << serial;
        jobBytes += job.size();
    }
    EXPECT_EQ(printed.size(), jobBytes);
}

// A label started while another program's run holds the data folder says it
// waits, then takes the number that run left.
TEST_F(CliLabelTest, ALabelWaitsForAnotherProgramAndTakesTheNumberItLeft) {
    StartSim({"--address", "060504030201"});
    const std::string device = data_ / "lp0", record = data_ / "record.txt";
    Touch(device, "");
    Configure("[Setting]\nMac=" + record + "\n[Zebar]\nNumber=41\nDevice=" + device + "\n");
    // The test takes the data folder's lock itself, in its own process, and so plays the other
    // program.
    korvi::FileLock other;
    ASSERT_EQ(other.Lock(korvi::DataLockPath(DataFolder()), 0), korvi::FileLock::Result::Locked);
    const std::tm before = Today();
    ProcessResult run;
    std::thread label([this, &run] { run = OnSim({"label"}); });
    // The counter is changed while the lock is still held and after the wait for the label. A
    // label that had read the number before it got the lock would print 41 and not 43.
    const bool waited = WaitForOpens(korvi::DataLockPath(DataFolder()), 2);
    // The other program's labels took 41 and 42 meanwhile.
    EXPECT_TRUE(korvi::WriteIniValue(L"Zebar", L"Number", L"43", Setting()));
    // The lock is released and the thread joined before waited is asserted. ASSERT_TRUE returns
    // from the test, and destroying a thread that has not been joined ends the whole process; run
    // may also not be read before the join.
    other.Unlock();
    label.join();
    ASSERT_TRUE(waited) << "korvi-cli label did not wait for the data folder";
    // The settings here have no PRNS line, so the serial has the default prefix A1R1.
    const std::string serial = CheckSerial(run, {"A1R1", before, Today()}, 43);
    EXPECT_NE(run.err.find("正在等待另一个同步结束...\n"), std::string::npos) << run.err;
    EXPECT_EQ(SavedCounter(), "44");
    EXPECT_EQ(ReadFile(record), serial + ",060504030201\r\n");
}

TEST_F(CliLabelTest, Failures) {
    StartSim();
    const std::string device = data_ / "lp0", record = data_ / "record.txt";
    Touch(device, "");

    // 10000 is the first number past the range. The label is refused and the counter stays as it
    // was, neither advanced nor wrapped to 0.
    Configure("[Setting]\nMac=" + record + "\n[Zebar]\nNumber=10000\n");
    ProcessResult range = OnSim({"label", "--printer", device});
    EXPECT_EQ(range.exitCode, 1);
    EXPECT_EQ(range.out, "流水号已超过0-9999！\n");
    EXPECT_NE(range.err.find("outside 0..9999"), std::string::npos) << range.err;
    EXPECT_EQ(SavedCounter(), "10000");

    // Without a record file the label stops before anything is printed on standard output, and
    // number 3 stays free.
    Configure("[Zebar]\nNumber=3\n");
    ProcessResult noRecord = OnSim({"label", "--printer", device});
    EXPECT_EQ(noRecord.exitCode, 1);
    EXPECT_EQ(noRecord.out, "");
    EXPECT_NE(noRecord.err.find("korvi-cli: 没有记录文件：请用 --export 指定"), std::string::npos)
        << noRecord.err;
    EXPECT_EQ(SavedCounter(), "3");

    // The record file is given here, so the missing ring is the one reason left to fail. Number 3
    // is still not used up.
    ProcessResult noRing = Cli({"--port", "/dev/no-such-dock", "label", "--export", record});
    EXPECT_EQ(noRing.exitCode, 1);
    EXPECT_EQ(noRing.out, "未检测到设备\n");
    EXPECT_NE(noRing.err.find("no ring answered"), std::string::npos) << noRing.err;
    EXPECT_EQ(SavedCounter(), "3");

    // The number of a label that did not print is used all the same.
    ProcessResult noPrinter = OnSim({"label", "--export", record, "--printer", data_ / "lp9"});
    EXPECT_EQ(noPrinter.exitCode, 1);
    // The serial has the date in its middle, so its two ends are checked apart: the prefix A1R1 at
    // the start and 0003, the counter padded to four digits, just before the error.
    EXPECT_EQ(noPrinter.out.rfind("打印串号(A1R1", 0), 0u) << noPrinter.out;
    EXPECT_NE(noPrinter.out.find("0003)失败：no such device\n"), std::string::npos)
        << noPrinter.out;
    EXPECT_NE(noPrinter.err.find("在 " + data_ / "lp9" + " 上打印失败：no such device；编号 "),
              std::string::npos)
        << noPrinter.err;
    EXPECT_EQ(SavedCounter(), "4");
    // A failed print adds no line to the record although its number is gone. The device named in
    // the earlier runs must still be empty at the end of the test.
    EXPECT_EQ(ReadFile(record), "");
    EXPECT_EQ(ReadFile(device), "");
}

// upload and sync: against the ring simulator and the stand-in service, with
// the session in session.ini (a plain token there is read as it is).
class CliCloudTest : public CliTest {
protected:
    // The dock is stored with the settings because sync is run without --port. Tests that just
    // upload pass an empty one.
    void Configure(const std::string& server, const std::string& dock, bool signedIn = true) {
        ConfigureCli(DataFolder(), server, dock, signedIn);
    }
    // Hides the free function of the same name for the tests of this class, so their calls go
    // through RunCli. OnSim belongs to the base class and still calls the free one.
    ProcessResult Cli(std::vector<std::string> args) { return RunCli(std::move(args)); }
    std::unique_ptr<CloudSim> cloud_;
};

TEST_F(CliCloudTest, SyncRunsEveryStepThenTheUpload) {
    StartSim({"--file", "41:3000"});
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), sim_->Port());
    ProcessResult run = Cli({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const char* expectedOrder[] = {
        "log: 正在同步时间 ...\nstatus: 正在同步时间 ...\nlog: 同步时间结束 ...\n",
        "status: 正在同步闹钟 ...\nlog: 正在同步闹钟 ...\nlog: 同步闹钟结束 ...\n",
        "log: 正在同步数据 ...\nstatus: 正在同步数据 ...\n",
        "log: pulled ",
        "status: 已拉取 1 个数据文件，共 2.9 KB\nlog: 同步数据结束 ...\n",
        "status: 数据分析中 ...\n",
        "status: 数据分析成功 ...\n",
        "home: 心率 72 bpm\n"};
    size_t at = 0;
    // Each search starts where the previous part was found, so the parts must begin in this order
    // while other lines may stand between them. ASSERT stops at the first missing part, as the
    // position would be useless for the next search. The 2.9 KB are the 3000 bytes divided by
    // 1024.
    for (const char* part : expectedOrder) {
        size_t found = run.out.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n--- in ---\n" << run.out;
        at = found;
    }
    EXPECT_EQ(run.out.find("korvi-test-token"), std::string::npos);
    EXPECT_EQ(sim_->ReadState()["alarms"], "071E1E9F15051EE000001E00");
    EXPECT_EQ(sim_->ReadState()["files-acked"], "1");
    // The service receives 12 bytes more than the 3000 the simulator was asked for. Once uploaded,
    // the local file is gone and the home summary has been saved.
    EXPECT_EQ(cloud_->Received("41.dat").size(), 3012u);
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "A1B2C3D4E5F6/41.dat"));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "home.dat"));
}

// A stored alarm that cannot be read: the sync sets the clock and brings the
// data home, leaves the ring's alarms as they are, and says which alarm.
TEST_F(CliCloudTest, SyncLeavesTheRingsAlarmsWhenAStoredOneCannotBeRead) {
    StartSim({"--file", "41:3000"});
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), sim_->Port());
    std::ofstream(DataFolder() + "setting.ini", std::ios::app) << "Clock3=25.77.30.999\n";
    const std::string said = "闹钟 3 的设置无法读取，戒指上的闹钟没有改动；请在“我的”页面重新设置";
    ProcessResult run = Cli({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status: " + said + "\nlog: " + said + "\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("正在同步闹钟"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status: 数据分析成功 ...\n"), std::string::npos) << run.out;
    auto state = sim_->ReadState();
    EXPECT_EQ(state["alarm-sets"], "0");
    EXPECT_EQ(state["clock-sets"], "1");
    EXPECT_EQ(state["files-acked"], "1");
    EXPECT_EQ(cloud_->Received("41.dat").size(), 3012u);

    // --json names the stage and the alarm.
    StartSim();
    Configure(cloud_->Url(), sim_->Port());
    std::ofstream(DataFolder() + "setting.ini", std::ios::app) << "Clock3=7.30\n";
    ProcessResult json = Cli({"--json", "sync"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"stage\":\"alarms-unreadable\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"detail\":\"3\""), std::string::npos) << json.out;
    EXPECT_EQ(sim_->ReadState()["alarm-sets"], "0");
}

TEST_F(CliCloudTest, SyncWithAnEmptyRingAndNoDataStillSucceeds) {
    StartSim();
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), sim_->Port());
    ProcessResult run = Cli({"sync"});
    // Having nothing to analyse is a success for sync, while the upload command exits with 1 in
    // the same situation, as the Upload test shows.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("status: 没有数据可分析 ...\n"), std::string::npos);
}

TEST_F(CliCloudTest, SyncReportsRingFailures) {
    cloud_ = std::make_unique<CloudSim>();
    // A "Dock" that is there but is no serial port.
    Configure(cloud_->Url(), DataFolder());
    ProcessResult run = Cli({"sync"});
    EXPECT_EQ(run.exitCode, 1);
    // All three steps are tried and reported although the first has already failed, and the run as
    // a whole still exits with 1.
    EXPECT_NE(run.out.find("log: Sync Time error:打开串口失败！--(-1)\n"), std::string::npos);
    EXPECT_NE(run.out.find("log: Sync Clock error:打开串口失败！--(-1)\n"), std::string::npos);
    EXPECT_NE(run.out.find("status: 同步数据出错:打开串口失败！--(-1)\n"), std::string::npos);
    EXPECT_NE(run.out.find("log: Sync Data error:打开串口失败！--(-1)\n"), std::string::npos);
}

// A ring that does not answer its application's requests is asked which it
// is: one in its boot loader is named with what repairs it; a line another
// program reads names that program (exit 3), as a port it holds does.
TEST_F(CliCloudTest, SyncAndDownloadSayWhyTheRingDidNotAnswer) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        bool reader; // another program has the port open
        const char* command;
        int exitCode;
        const char* said;
        const char* stage;
    };
    const Case cases[] = {
        {"boot loader",
         {"--boot-loader"},
         false,
         "sync",
         1,
         "korvi-cli flash",
         "ring-in-boot-loader"},
        {"boot loader", {"--boot-loader"}, false, "download", 1, "korvi-cli flash", nullptr},
        {"a reader on the line",
         {"--silent-op", "9"},
         true,
         "sync",
         3,
         "（进程 ",
         "replies-read-elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.command);
        StartSim({c.sim});
        cloud_ = std::make_unique<CloudSim>();
        Configure(cloud_->Url(), sim_->Port());
        // A serial terminal's way: the port open, neither locked nor exclusive.
        std::unique_ptr<ChildProcess> reader;
        if (c.reader) {
            reader = std::make_unique<ChildProcess>(std::vector<std::string>{
                "/bin/sh", "-c", "exec 3<>\"$0\"; echo open; exec sleep 600", sim_->Port()});
            ASSERT_EQ(reader->FirstLine(), "open");
        }
        const ProcessResult run = Cli({"--json", c.command});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        if (c.stage) {
            EXPECT_NE(run.out.find(std::string("\"stage\":\"") + c.stage + "\""), std::string::npos)
                << run.out;
        }
        if (c.reader) {
            EXPECT_NE(run.out.find("进程 " + std::to_string(reader->Pid()) + "，sleep"),
                      std::string::npos)
                << run.out;
        }
    }
}

// A folder the ring's file cannot be stored in is what the failure line
// names, with why, not the ring's fix; the ring keeps the file.
TEST_F(CliCloudTest, SyncNamesAFolderThatCannotTakeTheFile) {
    StartSim({"--file", "41:3000"});
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), sim_->Port());
    // A plain file takes the name the device folder needs, so the folder cannot be created and the
    // download has nowhere to go.
    std::ofstream(DataFolder() + "A1B2C3D4E5F6") << "a file where the device folder must be";
    ProcessResult run = Cli({"sync"});
    EXPECT_EQ(run.exitCode, 1);
    const std::string folder = DataFolder() + "A1B2C3D4E5F6/";
    EXPECT_NE(run.out.find("status: 数据文件无法存放在 " + folder + "："), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("korvi-cli: 数据文件无法存放在 " + folder + "："), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("充电座"), std::string::npos) << run.err; // not the dock's fix
    EXPECT_EQ(sim_->ReadState()["files-left"], "1");
}

// Two programs that upload at once share the work: each sends batches the
// other has not taken, and every file reaches the service once.
TEST_F(CliCloudTest, TwoUploadsAtOnceSendEveryFileOnce) {
    cloud_ = std::make_unique<CloudSim>(std::vector<std::string>{"--upload-delay", "300"});
    Configure(cloud_->Url(), "");
    std::filesystem::create_directories(DataFolder() + "DEV");
    for (int n = 1; n <= 12; ++n)
        std::ofstream(DataFolder() + "DEV/" + std::to_string(n) + ".dat") << "ring data " << n;
    ProcessResult first, second;
    std::thread other([&] { second = Cli({"upload"}); });
    first = Cli({"upload"});
    other.join();
    // Both sent, or one found nothing left to send.
    EXPECT_LE(first.exitCode + second.exitCode, 1) << first.out << second.out;
    EXPECT_EQ(first.exitCode * second.exitCode, 0) << first.out << second.out;
    auto uploads = cloud_->Uploads();
    EXPECT_EQ(uploads.size(), 12u);
    std::sort(uploads.begin(), uploads.end());
    EXPECT_EQ(std::adjacent_find(uploads.begin(), uploads.end()), uploads.end());
}

// korvi-cli upload waits for another program's step on the data folder as a
// sync does: it says so (in --json as the stage), goes on once the folder is
// free, and a signal ends the wait at once.
TEST_F(CliCloudTest, AnUploadWaitsForTheFolderAndASignalEndsTheWait) {
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), "");
    struct Case {
        const char* name;
        int signal; // 0: the folder is let go
        int exitCode;
    };
    const Case cases[] = {{"the folder let go", 0, 0}, {"SIGTERM while it waits", SIGTERM, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(DataFolder() + "DEV");
        std::ofstream(DataFolder() + "DEV/" + std::to_string(++n) + ".dat") << "ring data " << n;
        korvi::FileLock held;
        ASSERT_EQ(korvi::LockDataFolder(held, DataFolder()), korvi::FileLock::Result::Locked);
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        ChildProcess upload({KORVI_CLI_PATH, "--json", "upload"});
        EXPECT_NE(upload.FirstLine().find("\"stage\":\"waiting-for-other-sync\""),
                  std::string::npos)
            << upload.FirstLine();
        if (c.signal) {
            EXPECT_EQ(upload.StopWithin(c.signal, std::chrono::seconds(10)), c.exitCode);
            EXPECT_EQ(cloud_->Uploads().size(), 1u); // the first case's, no more
        } else {
            held.Unlock();
            EXPECT_EQ(upload.Wait(), c.exitCode);
            EXPECT_EQ(cloud_->Uploads().size(), 1u);
        }
    }
}

TEST_F(CliCloudTest, Upload) {
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), "");
    std::filesystem::create_directories(DataFolder() + "DEV");
    std::ofstream(DataFolder() + "DEV/1.dat") << "ring data";
    ProcessResult ok = Cli({"upload"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out.substr(0, ok.out.find("home:")), "数据分析中 ...\n数据分析成功 ...\n");
    ProcessResult nothing = Cli({"upload"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.out, "没有数据可分析 ...\n");

    cloud_ = std::make_unique<CloudSim>(std::vector<std::string>{"--invalid-token"});
    Configure(cloud_->Url(), "");
    std::ofstream(DataFolder() + "DEV/2.dat") << "more ring data";
    ProcessResult refused = Cli({"upload"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "数据分析中 ...\n数据分析失败 ...\n");
    EXPECT_NE(refused.err.find("服务拒绝了登录；解决办法：在 korvi 中重新登录"), std::string::npos)
        << refused.err;
}

TEST_F(CliCloudTest, NotSignedIn) {
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), DataFolder(), false);
    for (const char* command : {"upload", "sync"}) {
        ProcessResult run = Cli({command});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.out, "未登录，请先登录！\n") << command;
    }
    // The login is checked before the service is contacted: neither command may have sent a
    // request.
    EXPECT_EQ(cloud_->Requests(), "");
}

// korvi-cli sync against a service that fails: a clear failure, the data
// files and the old home summary kept, and the next sync with the service
// back uploads them. (A reply that never ends is the sync engine's test: its
// wait here is the shipped three minutes.)
TEST_F(CliCloudTest, SyncAgainstAFailingService) {
    const std::string unusable = "服务的应答无法使用（不完整、为空、过大或不是所需的内容）";
    const std::string redirected = "服务把请求转到了另一个地址，已拒绝：登录和数据不会发往别处";
    struct Case {
        const char* fault; // cloudsim --fault
        bool uploadFails;  // else only the home summary fails
        std::string how;   // the failure by its name, in the status or the warning line
    };
    const Case cases[] = {
        {"500@/upload2", true, "服务应答了错误（HTTP 500）"},
        {"503", true, "服务应答了错误（HTTP 503）"},
        {"cut@/upload2", true, unusable},
        {"not-json@/upload2", true, unusable},
        {"huge@/upload2", true, unusable},
        {"redirect@/upload2", true, redirected},
        {"500@/getJsonAppHome", false, "服务应答了错误（HTTP 500）"},
        {"404@/getJsonAppHome", false, "服务应答了错误（HTTP 404）"},
        {"cut@/getJsonAppHome", false, unusable},
        {"not-json@/getJsonAppHome", false, unusable},
        {"huge@/getJsonAppHome", false, unusable},
        {"redirect@/getJsonAppHome", false, redirected},
    };
    int number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string name = std::to_string(++number) + ".dat";
        const std::string dataFile = DataFolder() + "A1B2C3D4E5F6/" + name;
        StartSim({"--file", std::to_string(number) + ":1500"});
        CloudSim other({"--host", "127.0.0.2"});
        cloud_ = std::make_unique<CloudSim>(
            std::vector<std::string>{"--fault", c.fault, "--redirect-to", other.Url()});
        Configure(cloud_->Url(), sim_->Port());
        std::ofstream(DataFolder() + "home.dat") << "the last summary";

        ProcessResult run = Cli({"sync"});
        EXPECT_EQ(run.exitCode, c.uploadFails ? 1 : 0) << run.out << run.err;
        if (c.uploadFails) {
            EXPECT_NE(run.out.find("status: 数据分析失败：" + c.how + "\n"), std::string::npos)
                << run.out;
        } else {
            EXPECT_NE(run.out.find("status: 数据分析成功 ...\n"), std::string::npos) << run.out;
            // Not a failure of the sync, but said.
            EXPECT_NE(run.err.find("korvi-cli: 未获取首页摘要：" + c.how + "\n"), std::string::npos)
                << run.err;
        }
        EXPECT_EQ(run.out.find("home: "), std::string::npos) << run.out;
        EXPECT_EQ(std::filesystem::exists(dataFile), c.uploadFails);
        EXPECT_EQ(ReadFile(DataFolder() + "home.dat"), "the last summary");
        EXPECT_EQ(other.WholeRequests(), "");
        EXPECT_EQ((run.out + run.err).find(kTestToken), std::string::npos);

        // The service is back (with a new file to analyse where the last one was).
        if (!c.uploadFails) Touch(DataFolder() + "A1B2C3D4E5F6/9" + name, "more ring data " + name);
        cloud_ = std::make_unique<CloudSim>();
        Configure(cloud_->Url(), sim_->Port());
        ProcessResult again = Cli({"sync"});
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        EXPECT_NE(again.out.find("home: 心率 72 bpm\n"), std::string::npos) << again.out;
        EXPECT_FALSE(std::filesystem::exists(dataFile));
        if (c.uploadFails) {
            EXPECT_EQ(cloud_->Received(name).size(), 1512u);
        }
        EXPECT_NE(ReadFile(DataFolder() + "home.dat"), "the last summary");
    }
}
