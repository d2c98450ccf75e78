// Serial-number labels for the production line: the next serial number for
// the ring in the dock, printed as barcode and text on a Zebra label printer
// (EPL2), and a record line "serial,device address" for every label printed.
#pragma once

#include "shell/data_lock.h"
#include "shell/settings.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <string>

namespace korvi {

inline constexpr int kMaxLabelCounter = 9999;

// Prefix, the year's 3rd and 4th digit, month, day, the counter as four
// digits: "A1R1" on 2 January 2017 with counter 7 gives "A1R11701020007".
std::string FormatLabelSerial(const std::string& prefix, const std::tm& date, int counter);
// The EPL2 job: "N", both label lines each followed by the serial in
// quotes, "P1"; every line ends CR CR LF.
std::string FormatLabelJob(const LabelSettings& label, const std::string& serial);
// "serial,address" and CR LF.
std::string FormatLabelRecord(const std::string& serial, const std::string& deviceAddress);

enum class LabelOutcome {
    Printed,
    Busy,              // another program held the data folder for the whole wait; nothing done
    FolderUnusable,    // the data folder's lock cannot be taken; nothing done
    CounterOutOfRange, // the counter is outside 0..9999; nothing done
    NoRecordFile,      // the record file cannot be opened; nothing printed
    NoRing,            // the dock gave no device address; nothing printed
    JobNotWritten,     // zebra.txt cannot be written; nothing printed
    CounterNotSaved,   // the next number cannot be saved; nothing printed
    PrintFailed,       // the number stays used (a gap); no record line
    RecordNotWritten,  // printed, but the record line is missing
};

struct LabelResult {
    LabelOutcome outcome = LabelOutcome::CounterOutOfRange;
    std::string serial; // from JobNotWritten on
    std::string reason; // for every failure: short, in English
    int openError = 0;  // NoRing: the errno of the dock's port, when it would not open
    bool Printed() const {
        return outcome == LabelOutcome::Printed || outcome == LabelOutcome::RecordNotWritten;
    }
};

// How a label waits for another program's run in the data folder.
struct LabelWait {
    std::function<void()> waiting;             // called once when it has to wait
    const std::atomic<bool>* cancel = nullptr; // set: the wait ends (Busy)
    int waitMs = kDataLockWaitMs;
};

// One label for the ring on the dock at devicePath. Holds the data folder's
// lock for the whole run, so labels of several programs never share a
// number: reads the counter from setting.ini ("Zebar" "Number"; the
// caller's label.serialCounter is not used) and checks it, opens recordPath
// for appending, reads the ring's device address, writes the job to
// zebra.txt, saves counter + 1 to setting.ini and to label, sends the job
// to printer (see PrintRawJob), appends the record line. The number is
// saved before printing, so a crash can leave a gap but never issue a
// number twice. folder holds setting.ini and zebra.txt and ends in "/"
// (DataPath() when empty); date is the local date of the serial (today
// when null). Blocks on the lock, the dock and the printer: never call it
// on a window's thread.
LabelResult PrintSerialLabel(const std::string& devicePath, LabelSettings& label,
                             const std::string& recordPath, const std::string& printer,
                             const std::string& folder = {}, const std::tm* date = nullptr,
                             const LabelWait& wait = {});

// What the user reads about a result; empty when the table has no text for
// it (NoRecordFile).
std::wstring LabelResultText(const LabelResult& result);

} // namespace korvi
