/*
 * Takes one label from the stored running number to the printed sticker and its record line.
 * PrintSerialLabel settles the lock, the number's range, the record file and the ring's address
 * before it builds the serial. Then it writes the job file, uses up the number, prints and appends
 * the record. A step that fails ends the run at once with an outcome, which LabelResultText turns
 * into the user's text.
 */
#include "dock/serial_label.h"

#include "dock/ring_link.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/label_printer.h"
#include "platform/unique_fd.h"
#include "shell/data_lock.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

// Every line of a job ends CR CR LF.
constexpr const char* kJobLineEnd = "\r\r\n";

// Appends the whole line or nothing: a line cut short by a full disk is
// taken out again, so the record never holds half a serial.
bool AppendLine(int fd, const std::string& line) {
    // The size before the first write is where a failed line is cut back to: with 100 bytes in the
    // file and 10 of a 29-byte line written, the file returns to 100. A pipe or device has no such
    // size, so it is left alone.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char* bytes = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, bytes, left);
        // A signal that interrupts the write before any byte moved is no failure; the same bytes
        // are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    if (left == 0) return true;
    // Best effort: the line is reported as not written either way.
    if (left < line.size() && regular) {
        [[maybe_unused]] int ignored = ::ftruncate(fd, st.st_size);
    }
    return false;
}

LabelResult Fail(LabelOutcome outcome, std::string serial, std::string reason) {
    return {outcome, std::move(serial), std::move(reason)};
}

} // namespace

std::string FormatLabelSerial(const std::string& prefix, const std::tm& date, int counter) {
    // tm_year counts from 1900 and tm_mon from 0: 117 and 0 give the digits 1 and 7 and month 01.
    // The counter is padded to four digits but not cut to four, so the caller has to keep it at
    // 9999 or below for a serial of fixed length.
    const int year = date.tm_year + 1900;
    return FormatString("%s%c%c%02d%02d%04d", prefix.c_str(), '0' + (year / 10) % 10,
                        '0' + year % 10, date.tm_mon + 1, date.tm_mday, counter);
}

std::string FormatLabelJob(const LabelSettings& label, const std::string& serial) {
    std::string job = std::string("N") + kJobLineEnd;
    job += label.labelLine1 + '"' + serial + '"' + kJobLineEnd;
    job += label.labelLine2 + '"' + serial + '"' + kJobLineEnd;
    job += std::string("P1") + kJobLineEnd;
    return job;
}

std::string FormatLabelRecord(const std::string& serial, const std::string& deviceAddress) {
    return serial + "," + deviceAddress + "\r\n";
}

LabelResult PrintSerialLabel(const std::string& devicePath, LabelSettings& label,
                             const std::string& recordPath, const std::string& printer,
                             const std::string& folder, const std::tm* date,
                             const LabelWait& wait) {
    const std::string dir = folder.empty() ? DataPath() : folder;
    // Read, used and stored under the lock: the counter another program
    // moved on is the one this label takes.
    FileLock lock;
    // Timeout and cancel both end as Busy; the reason text alone tells them apart.
    switch (LockDataFolder(lock, dir, wait.waiting, wait.cancel, wait.waitMs)) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::TimedOut:
        return Fail(LabelOutcome::Busy, {},
                    "another program held the data folder " + dir + " for the whole wait");
    case FileLock::Result::Cancelled:
        return Fail(LabelOutcome::Busy, {},
                    "stopped waiting for another program's run in the data folder " + dir);
    case FileLock::Result::Failed:
        return Fail(LabelOutcome::FolderUnusable, {},
                    "cannot lock the data folder " + dir + ": " + std::strerror(lock.Error()));
    }
    const int counter = ReadLabelCounter(dir);
    label.serialCounter = counter;
    if (counter < 0 || counter > kMaxLabelCounter)
        return Fail(LabelOutcome::CounterOutOfRange, {},
                    "the running number " + std::to_string(counter) + " is outside 0..9999");

    // Appended to, never truncated: it is the line's record of every label.
    UniqueFd record(
        ::open(recordPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    // Opened this early, an unusable record file ends the run while the number is still unspent.
    if (record.Get() < 0)
        return Fail(LabelOutcome::NoRecordFile, {},
                    "cannot open the record file " + recordPath + ": " + std::strerror(errno));

    RingLink ring(devicePath);
    const std::string address = ring.GetDeviceAddress();
    if (address.empty()) {
        LabelResult result =
            Fail(LabelOutcome::NoRing, {}, "no ring answered on the dock " + devicePath);
        result.openError = ring.port.openError;
        return result;
    }

    // Declared outside the block because date points at it until the serial is built. The clock is
    // read after the wait for the lock, so a wait past midnight gives the new day's date.
    std::tm today{};
    if (!date) {
        std::time_t now = std::time(nullptr);
        date = ::localtime_r(&now, &today);
    }
    const std::string serial = FormatLabelSerial(label.serialPrefix, *date, counter);
    const std::string job = FormatLabelJob(label, serial);
    // A failure here leaves the stored number alone, so the next run takes the same one again.
    if (!WriteFileAtomically(dir + "zebra.txt", job))
        return Fail(LabelOutcome::JobNotWritten, serial, "cannot write " + dir + "zebra.txt");

    // Saved before printing: after a crash the number is used, never issued twice.
    const int next = counter + 1;
    // After label 9999 the file holds 10000, which the range check refuses on the next run rather
    // than starting over at 0.
    if (!WriteIniValue(L"Zebar", L"Number", std::to_string(next), dir + "setting.ini"))
        return Fail(LabelOutcome::CounterNotSaved, serial,
                    "cannot save the next running number to " + dir + "setting.ini");
    label.serialCounter = next;

    PrintResult printed = PrintRawJob(printer, job);
    if (!printed.Ok()) return Fail(LabelOutcome::PrintFailed, serial, printed.error);

    // The sticker is out by now, so this outcome still counts as printed in LabelResult.
    if (!AppendLine(record.Get(), FormatLabelRecord(serial, address)))
        return Fail(LabelOutcome::RecordNotWritten, serial,
                    "cannot append the record line to " + recordPath);
    return {LabelOutcome::Printed, serial, {}};
}

std::wstring LabelResultText(const LabelResult& result) {
    const std::wstring serial = AnsiToWide(result.serial);
    switch (result.outcome) {
    case LabelOutcome::Printed:
        return FormatText(TextId::LabelPrinted, {serial});
    case LabelOutcome::Busy:
        return Text(TextId::LabelBusy);
    case LabelOutcome::FolderUnusable:
        return FormatText(TextId::LabelFolderUnusable, {AnsiToWide(result.reason)});
    case LabelOutcome::CounterOutOfRange:
        return Text(TextId::LabelCounterOutOfRange);
    case LabelOutcome::NoRecordFile:
        return {};
    case LabelOutcome::NoRing:
        return Text(TextId::NoDeviceName);
    // One text serves all three, so the reason is what tells the user which step failed.
    case LabelOutcome::JobNotWritten:
    case LabelOutcome::CounterNotSaved:
    case LabelOutcome::PrintFailed:
        return FormatText(TextId::LabelPrintFailed, {serial, AnsiToWide(result.reason)});
    case LabelOutcome::RecordNotWritten:
        return FormatText(TextId::LabelRecordNotWritten, {serial});
    }
    return {};
}

} // namespace korvi
