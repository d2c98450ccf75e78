/*
 * Prints serial labels and checks what is left at each place a label touches. The formatting tests
 * need no device, the raw printing tests use FIFOs and files, and LabelTest joins a simulated
 * ring, a plain file as printer and a folder of its own. A good run takes the number from
 * setting.ini under the folder's lock, saves the next one, writes the job to zebra.txt and the
 * printer, and adds serial and ring address to the record. Failures before printing leave the
 * number as it was; later ones use it up. CupsQueueTest sends the same labels through real print
 * queues.
 */
#include "cups_fixture.h"
#include "dock/serial_label.h"
#include "file_size_limit.h"
#include "lock_waiter.h"
#include "platform/ini_file.h"
#include "platform/label_printer.h"
#include "platform/unique_fd.h"
#include "ringsim_fixture.h"
#include "shell/data_lock.h"
#include "shell/text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// Takes the year and month as people write them, while std::tm counts years from 1900 and months
// from 0: Date(2017, 1, 2) holds 117, 0 and 2. The time of day stays zero.
std::tm Date(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return date;
}

// The job of the default label lines for serial A1R11701020007, byte for byte.
const std::string kJob7 = "N\r\r\n"
                          "B330,10,0,1,1,2,40,N,\"A1R11701020007\"\r\r\n"
                          "A340,55,0,2,1,1,N,\"A1R11701020007\"\r\r\n"
                          "P1\r\r\n";

} // namespace

// A serial is the prefix, two digits each of year, month and day, and the counter padded to four:
// A1R1, 170102 and 0007. The century is dropped, so 2105 gives 05, and an empty prefix leaves the
// ten digits alone.
TEST(SerialLabel, SerialJobAndRecordLine) {
    struct Case {
        const char* prefix;
        std::tm date;
        int counter;
        const char* serial;
    };
    const Case cases[] = {
        {"A1R1", Date(2017, 1, 2), 7, "A1R11701020007"},
        {"A1R1", Date(1999, 12, 31), 9999, "A1R19912319999"},
        {"", Date(2105, 10, 9), 0, "0510090000"},
        {"ZX-", Date(2000, 11, 30), 42, "ZX-0011300042"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLabelSerial(c.prefix, c.date, c.counter), c.serial);

    EXPECT_EQ(FormatLabelJob(LabelSettings{}, "A1R11701020007"), kJob7);
    LabelSettings custom;
    custom.labelLine1 = "B10,10,0,1,2,2,50,B,";
    // An empty line is not left out of the job: the quoted serial still goes out on a line of its
    // own, as the expected text shows.
    custom.labelLine2 = "";
    EXPECT_EQ(FormatLabelJob(custom, "S1"),
              "N\r\r\nB10,10,0,1,2,2,50,B,\"S1\"\r\r\n\"S1\"\r\r\nP1\r\r\n");
    EXPECT_EQ(FormatLabelRecord("A1R11701020007", "060504030201"),
              "A1R11701020007,060504030201\r\n");
}

TEST(LabelPrinter, ADeviceTakesExactlyTheJob) {
    TempDir dir;
    // A FIFO with a reader takes the bytes the way a character device does.
    const std::string fifo = dir / "lp0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // The reader has to be there before the job is sent, and O_NONBLOCK lets it open without
        // waiting for a writer. The job is small enough for the pipe's buffer, so one thread can
        // write it all first and read it afterwards.
        UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(reader.Get(), 0);
        PrintResult printed = PrintRawJob(fifo, kJob7);
        EXPECT_TRUE(printed.Ok()) << printed.error;
        std::string received;
        char buffer[64];
        // Ends at 0, when the writer has closed the FIFO and it is empty; a failed read gives -1
        // and ends it too.
        for (ssize_t n; (n = ::read(reader.Get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(received, kJob7);
    }
    // A plain file gets every job added to what it holds.
    const std::string file = dir / "capture";
    // The file has to exist beforehand, because printing to a missing path is an error and does
    // not create it.
    Touch(file, "");
    EXPECT_TRUE(PrintRawJob(file, kJob7).Ok());
    EXPECT_TRUE(PrintRawJob(file, "P1\r\r\n").Ok());
    EXPECT_EQ(ReadFile(file), kJob7 + "P1\r\r\n");
}

TEST(LabelPrinter, DevicesThatDoNotPrint) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "unread").c_str(), 0600), 0);
    // The devices fail at different steps. The missing one and the folder cannot be opened for
    // writing, while /dev/full opens and then refuses the bytes with a full disk error. The FIFO
    // without a reader would block an ordinary open for writing, so a call that waited there would
    // hang this test.
    const struct {
        const char* what;
        std::string printer;
    } cases[] = {
        {"a missing device", dir / "lp0"},
        {"a folder", dir / "folder"},
        {"a device that takes nothing", "/dev/full"},
        {"a FIFO nobody reads", dir / "unread"},
        {"no name", ""},
    };
    for (const auto& c : cases) {
        PrintResult printed = PrintRawJob(c.printer, kJob7);
        EXPECT_EQ(printed.status, PrintStatus::Failed) << c.what;
        EXPECT_FALSE(printed.error.empty()) << c.what;
    }
    EXPECT_EQ(PrintRawJob(dir / "lp0", kJob7).error, "no such device");
    EXPECT_FALSE(fs::exists(dir / "lp0")); // never created
}

// One ring on the simulated dock, a plain file as the printer's device, the
// record file and a folder of its own for setting.ini and zebra.txt.
class LabelTest : public DockTest {
protected:
    // The folder comes first, since setting.ini is written into it. The printer must exist as an
    // empty file, or each print would fail as a missing device.
    void SetUp() override {
        fs::create_directories(Folder());
        Touch(Printer(), "");
        SetCounter(7);
    }
    // Ends with a slash, because the file names are joined straight on to it, here and for the
    // data folder's default path.
    std::string Folder() const { return data_ / "line/"; }
    std::string Setting() const { return Folder() + "setting.ini"; }
    std::string Job() const { return ReadFile(Folder() + "zebra.txt"); }
    std::string Record() const { return data_ / "record.txt"; }
    std::string Printer() const { return data_ / "printer"; }
    // Sets the number in the file and in the caller's settings alike. A test that wants the two to
    // differ changes label_ afterwards.
    void SetCounter(int counter) {
        ASSERT_TRUE(WriteIniValue(L"Zebar", L"Number", std::to_string(counter), Setting()));
        label_.serialCounter = counter;
    }
    std::string SavedCounter() const {
        return WideToUtf8(ReadIniValue(Setting(), L"Zebar", L"Number", L"none"));
    }
    // The date is fixed, so serials can be foretold: number 7 gives A1R11701020007 on whatever day
    // the test runs.
    LabelResult Print(const std::string& printer, const std::string& record,
                      const LabelWait& wait = {}) {
        return PrintSerialLabel(Port(), label_, record, printer, Folder(), &date_, wait);
    }
    LabelResult Print(const std::string& printer) { return Print(printer, Record()); }
    LabelResult Print() { return Print(Printer()); }

    // Kept between prints: a call writes the next number back into serialCounter, so tests check
    // it beside the one in the file.
    LabelSettings label_;
    const std::tm date_ = Date(2017, 1, 2);
};

TEST_F(LabelTest, PrintsTheJobAndAppendsTheRecord) {
    StartSim({"--address", "060504030201"});
    const std::string earlier = "A1R11701010003,0A0B0C0D0E0F\r\n";
    Touch(Record(), earlier);

    LabelResult first = Print();
    ASSERT_EQ(first.outcome, LabelOutcome::Printed) << first.reason;
    EXPECT_EQ(first.serial, "A1R11701020007");
    EXPECT_EQ(Job(), kJob7);
    EXPECT_EQ(ReadFile(Printer()), kJob7);
    EXPECT_EQ(ReadFile(Record()), earlier + "A1R11701020007,060504030201\r\n");
    EXPECT_EQ(SavedCounter(), "8");
    EXPECT_EQ(label_.serialCounter, 8);
    EXPECT_EQ(WideToUtf8(LabelResultText(first)), "打印串号(A1R11701020007)成功！");
    EXPECT_FALSE(fs::exists(DataFolder() + "zebra.txt")); // the folder given, not the default

    LabelResult second = Print();
    ASSERT_EQ(second.outcome, LabelOutcome::Printed) << second.reason;
    EXPECT_EQ(second.serial, "A1R11701020008");
    EXPECT_EQ(Job(), FormatLabelJob(LabelSettings{}, "A1R11701020008"));
    // The printer file collects both jobs, while zebra.txt holds the latest one alone; Job() is
    // therefore the second label's job here.
    EXPECT_EQ(ReadFile(Printer()), kJob7 + Job());
    EXPECT_EQ(ReadFile(Record()),
              earlier + "A1R11701020007,060504030201\r\n" + "A1R11701020008,060504030201\r\n");
    EXPECT_EQ(SavedCounter(), "9");
}

TEST_F(LabelTest, TheCounterIsReadFromTheFileNotFromTheCaller) {
    StartSim();
    // The file says 20 and the caller 3. The serial must end in 0020, and the caller's copy must
    // be brought up to 21, not to 4.
    SetCounter(20);
    label_.serialCounter = 3; // an older number another program has long used
    LabelResult result = Print();
    ASSERT_EQ(result.outcome, LabelOutcome::Printed) << result.reason;
    EXPECT_EQ(result.serial, "A1R11701020020");
    EXPECT_EQ(SavedCounter(), "21");
    EXPECT_EQ(label_.serialCounter, 21);

    // No number in the file is 0, as at start-up.
    ASSERT_TRUE(UpdateIniFile(Setting(), [](IniFile& ini) { ini.Set(L"Zebar", L"Number", L""); }));
    EXPECT_EQ(Print().serial, "A1R11701020000");
    EXPECT_EQ(SavedCounter(), "1");
}

// Another program's run holds the data folder: the label waits for it and
// takes the number it left.
TEST_F(LabelTest, ALabelWaitsForTheDataFolderAndTakesTheNumberLeft) {
    StartSim();
    // A lock object of its own stands for the other program. It is taken before the thread starts,
    // so the label is certain to find the folder held.
    FileLock other;
    ASSERT_EQ(other.Lock(DataLockPath(Folder()), 0), FileLock::Result::Locked);
    LabelResult result;
    int told = 0;
    std::thread label([&] {
        LabelWait wait;
        wait.waiting = [&told] { ++told; };
        result = Print(Printer(), Record(), wait);
    });
    // Two opens of the lock file are waited for, the holder's and the label's, so the number below
    // changes only once the label has come to the lock. The outcome is kept and asserted after the
    // join: leaving the test with the thread still joinable would end the whole program.
    const bool waited = WaitForOpens(DataLockPath(Folder()), 2);
    // The other program's labels took 7 and 8 meanwhile.
    EXPECT_TRUE(WriteIniValue(L"Zebar", L"Number", L"9", Setting()));
    // Released after the 9 is in the file. A label that had read the number before getting the
    // lock would print 0007 and fail below.
    other.Unlock();
    // The thread writes result and told, so neither may be read before this join.
    label.join();
    ASSERT_TRUE(waited) << "the label did not wait for the data folder";
    EXPECT_EQ(told, 1);
    ASSERT_EQ(result.outcome, LabelOutcome::Printed) << result.reason;
    EXPECT_EQ(result.serial, "A1R11701020009");
    EXPECT_EQ(SavedCounter(), "10");
}

TEST_F(LabelTest, WithoutTheDataFolderNothingIsDone) {
    StartSim();
    std::atomic<bool> cancelled{true};
    const struct {
        const char* what;
        bool folderIsLockFile; // a folder where the lock file must go
        const std::atomic<bool>* cancel;
        LabelOutcome outcome;
        const char* reason;
        const char* text;
    } cases[] = {
        {"held for the whole wait", false, nullptr, LabelOutcome::Busy,
         "another program held the data folder",
         "另一个程序正在使用数据文件夹，未打印标签，请稍后再试！"},
        {"the wait cancelled", false, &cancelled, LabelOutcome::Busy, "stopped waiting",
         "另一个程序正在使用数据文件夹，未打印标签，请稍后再试！"},
        {"no lock file can be made", true, nullptr, LabelOutcome::FolderUnusable,
         "cannot lock the data folder",
         "数据文件夹无法使用，未打印标签：cannot lock the data folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Belongs to one round: it holds the lock during the print and is gone before the next
        // case takes its own.
        FileLock other;
        if (c.folderIsLockFile)
            fs::create_directory(DataLockPath(Folder()));
        else
            ASSERT_EQ(other.Lock(DataLockPath(Folder()), 0), FileLock::Result::Locked);
        LabelWait wait;
        wait.cancel = c.cancel;
        // Bounds the first case, where the lock is not released during the call and the label
        // gives up after 200 ms.
        wait.waitMs = 200;
        LabelResult result = Print(Printer(), Record(), wait);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.serial, "");
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        // rfind at position 0 asks whether the text starts with the expected words, as the reason
        // at its end may say more.
        EXPECT_EQ(WideToUtf8(LabelResultText(result)).rfind(c.text, 0), 0u)
            << WideToUtf8(LabelResultText(result));
        EXPECT_EQ(sim_->Requests(), std::vector<std::string>{}); // the ring was not asked
        EXPECT_EQ(SavedCounter(), "7");
        EXPECT_EQ(ReadFile(Printer()), "");
        EXPECT_FALSE(fs::exists(Folder() + "zebra.txt"));
        EXPECT_FALSE(fs::exists(Record()));
        // Takes away the lock file or the folder in its place. The last case can make its folder
        // only when no lock file is left at that path.
        fs::remove(DataLockPath(Folder()));
    }
}

TEST_F(LabelTest, TheCounterRange) {
    StartSim();
    struct Case {
        int counter;
        LabelOutcome outcome;
        const char* serial;
        int saved;
    };
    // The last good number, 9999, is saved as 10000 and not wrapped to 0, so the next label is
    // refused until someone sets a new number. Refused numbers stay in the file unchanged.
    const Case cases[] = {
        {0, LabelOutcome::Printed, "A1R11701020000", 1},
        {9999, LabelOutcome::Printed, "A1R11701029999", 10000},
        {10000, LabelOutcome::CounterOutOfRange, "", 10000},
        {-1, LabelOutcome::CounterOutOfRange, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        SetCounter(c.counter);
        // Clears what the round before left, so that the files compared below come from this
        // case's label.
        fs::remove(Folder() + "zebra.txt");
        fs::remove(Record());
        Touch(Printer(), "");
        LabelResult result = Print();
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        EXPECT_EQ(result.serial, c.serial);
        EXPECT_EQ(SavedCounter(), std::to_string(c.saved));
        EXPECT_EQ(label_.serialCounter, c.saved);
        const bool printed = c.outcome == LabelOutcome::Printed;
        const std::string job = printed ? FormatLabelJob(LabelSettings{}, c.serial) : "";
        EXPECT_EQ(ReadFile(Printer()), job);
        EXPECT_EQ(Job(), job);
        // The simulator was started without an address, and A1B2C3D4E5F6 is the one it then
        // reports.
        EXPECT_EQ(ReadFile(Record()), printed ? c.serial + std::string(",A1B2C3D4E5F6\r\n") : "");
        if (!printed) {
            EXPECT_FALSE(fs::exists(Record())); // not even opened
            EXPECT_EQ(WideToUtf8(LabelResultText(result)), "流水号已超过0-9999！");
        }
    }
}

TEST_F(LabelTest, AFailedPrintUsesTheNumberAndRecordsNothing) {
    StartSim();
    fs::create_directory(data_ / "folder");
    const struct {
        const char* what;
        std::string printer;
    } cases[] = {
        {"a missing device", data_ / "lp0"},
        {"a folder", data_ / "folder"},
        {"a device that takes nothing", "/dev/full"},
    };
    // Follows the number the file should hold. Three failed prints use 7, 8 and 9, so their
    // serials end in 0007 to 0009 and the file holds 10 at the end.
    int counter = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabelResult result = Print(c.printer);
        EXPECT_EQ(result.outcome, LabelOutcome::PrintFailed);
        EXPECT_EQ(result.serial, FormatLabelSerial("A1R1", date_, counter));
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(WideToUtf8(LabelResultText(result)),
                  "打印串号(" + result.serial + ")失败：" + result.reason);
        // Saved before the print: the number is gone even though nothing printed.
        ++counter;
        EXPECT_EQ(SavedCounter(), std::to_string(counter));
        EXPECT_EQ(label_.serialCounter, counter);
        EXPECT_EQ(ReadFile(Record()), "");
    }
    EXPECT_FALSE(fs::exists(data_ / "lp0"));
}

TEST_F(LabelTest, WithoutARingNothingIsPrinted) {
    const struct {
        const char* what;
        bool silentDock;
    } cases[] = {{"a dock that does not answer", true}, {"no dock", false}};
    // The silent dock opens but does not answer; the second path cannot be opened at all. Both
    // must end as no ring, before the number, the job file or the printer is touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.silentDock) StartSim({"--silent"});
        const std::string dock = c.silentDock ? Port() : "/dev/no-such-dock";
        LabelResult result = PrintSerialLabel(dock, label_, Record(), Printer(), Folder(), &date_);
        EXPECT_EQ(result.outcome, LabelOutcome::NoRing);
        EXPECT_EQ(result.serial, "");
        EXPECT_EQ(WideToUtf8(LabelResultText(result)), "未检测到设备");
        EXPECT_EQ(SavedCounter(), "7");
        EXPECT_EQ(label_.serialCounter, 7);
        EXPECT_EQ(ReadFile(Printer()), "");
        EXPECT_FALSE(fs::exists(Folder() + "zebra.txt"));
        EXPECT_EQ(ReadFile(Record()), "");
    }
}

TEST_F(LabelTest, ARecordFileThatCannotBeOpenedStopsTheLabel) {
    StartSim();
    fs::create_directory(data_ / "folder");
    // Two ways for the open to fail: the parent folder is missing, or the path is itself a folder.
    // The record is opened before a number is used, so the counter stays at 7 in both rounds.
    for (const std::string& record : {data_ / "no-folder/record.txt", data_ / "folder"}) {
        SCOPED_TRACE(record);
        LabelResult result = Print(Printer(), record);
        EXPECT_EQ(result.outcome, LabelOutcome::NoRecordFile);
        EXPECT_FALSE(result.reason.empty());
        // This outcome has no text of its own to show; the cause is in reason.
        EXPECT_EQ(LabelResultText(result), L"");
        EXPECT_EQ(SavedCounter(), "7");
        EXPECT_EQ(ReadFile(Printer()), "");
        EXPECT_FALSE(fs::exists(Folder() + "zebra.txt"));
    }
    EXPECT_FALSE(fs::exists(data_ / "no-folder"));
}

TEST_F(LabelTest, ARecordLineThatCannotBeWritten) {
    StartSim();
    // A full disk: the label is printed, the line is missing.
    LabelResult full = Print(Printer(), "/dev/full");
    // /dev/full can be opened, so the label passes the check that stops it for an unusable record
    // file and fails only when the line is written, after printing. The number is therefore used.
    EXPECT_EQ(full.outcome, LabelOutcome::RecordNotWritten);
    EXPECT_EQ(full.serial, "A1R11701020007");
    EXPECT_EQ(WideToUtf8(LabelResultText(full)),
              "打印串号(A1R11701020007)成功，但记录文件写入失败！");
    EXPECT_EQ(ReadFile(Printer()), kJob7);
    EXPECT_EQ(SavedCounter(), "8");

    // A line cut short by the size limit is taken out again: the record keeps
    // whole lines only.
    const std::string earlier(4096, 'x');
    Touch(Record(), earlier);
    LabelResult cut;
    {
        // Leaves room for 10 bytes after the 4096 already there, but the line needs 29: a serial
        // of 14, a comma, an address of 12 and the line end. The other files the label writes stay
        // far below the limit, so the record alone is hit.
        FileSizeLimit limit(earlier.size() + 10);
        cut = Print();
    }
    EXPECT_EQ(cut.outcome, LabelOutcome::RecordNotWritten);
    EXPECT_EQ(cut.serial, "A1R11701020008");
    EXPECT_EQ(ReadFile(Record()), earlier);
    EXPECT_EQ(ReadFile(Printer()), kJob7 + Job());
    EXPECT_EQ(SavedCounter(), "9");
}

// Labels through the queues of a private cupsd: a raw queue, as Zebra label
// printers are usually set up, that sends its jobs to a network printer's port.
class CupsQueueTest : public LabelTest {
protected:
    void SetUp() override {
        // The base class prepares the folder, the printer file and number 7; without this call the
        // labels here would have no setting.ini to count in.
        LabelTest::SetUp();
        ASSERT_TRUE(cups_.Running()) << cups_.Log();
        ProcessResult added = cups_.AddQueue("zebra", printer_.Uri());
        ASSERT_EQ(added.exitCode, 0) << added.err << cups_.Log();
    }

    CupsServer cups_;
    PrinterPort printer_;
};

TEST_F(CupsQueueTest, ARawJobReachesThePrinterUnchanged) {
    // A queue with CUPS' own Zebra EPL2 driver must not touch the job either.
    PrinterPort driverPrinter;
    ProcessResult added =
        cups_.AddQueue("zebra-epl2", driverPrinter.Uri(), "drv:///sample.drv/zebraep2.ppd");
    ASSERT_EQ(added.exitCode, 0) << added.err << cups_.Log();

    // A label job, which CUPS would take for text, and bytes that no text has.
    const std::string jobs[] = {kJob7, kJob7 + std::string("\0\xFF\x1B\n", 4)};
    const struct {
        const char* queue;
        const PrinterPort& printer;
    } queues[] = {{"zebra", printer_}, {"zebra-epl2", driverPrinter}};
    // Each queue gets both jobs. The second one starts its odd bytes with a zero, which is why its
    // length is given outright: a plain literal would end there and add nothing.
    for (const auto& q : queues) {
        for (const std::string& job : jobs) {
            SCOPED_TRACE(testing::Message() << q.queue << ", " << job.size() << " bytes");
            PrintResult printed = PrintRawJob(q.queue, job);
            ASSERT_TRUE(printed.Ok()) << printed.error;
            // Taken after each job and before the next is sent, so a changed job is reported under
            // its own queue and size.
            EXPECT_EQ(q.printer.Receive(), job) << cups_.Log();
        }
    }

    PrintResult missing = PrintRawJob("no-such-queue", kJob7);
    EXPECT_EQ(missing.status, PrintStatus::Failed);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(CupsQueueTest, ALabelThroughTheQueue) {
    StartSim({"--address", "060504030201"});
    LabelResult result = Print("zebra");
    ASSERT_EQ(result.outcome, LabelOutcome::Printed) << result.reason;
    EXPECT_EQ(printer_.Receive(), kJob7) << cups_.Log();
    EXPECT_EQ(ReadFile(Record()), "A1R11701020007,060504030201\r\n");

    // An unknown queue fails like a missing device: number 8 is used and 9 saved, but the record
    // keeps just the first label's line.
    LabelResult missing = Print("no-such-queue");
    EXPECT_EQ(missing.outcome, LabelOutcome::PrintFailed);
    EXPECT_EQ(missing.serial, "A1R11701020008");
    EXPECT_EQ(SavedCounter(), "9");
    EXPECT_EQ(ReadFile(Record()), "A1R11701020007,060504030201\r\n");
}
