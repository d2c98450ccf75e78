// Raw print jobs for a label printer. The bytes go out unchanged: the printer
// speaks its own language (EPL2 for the Zebra printers of the production
// line) and no driver may touch them.
#pragma once

#include <string>
#include <string_view>

namespace korvi {

enum class PrintStatus { Ok, Failed };

struct PrintResult {
    PrintStatus status = PrintStatus::Failed;
    std::string error; // short, in English; empty when Ok
    bool Ok() const { return status == PrintStatus::Ok; }
};

// The default printer: the first USB printer's device node.
inline constexpr const char* kDefaultLabelPrinter = "/dev/usb/lp0";

// printer names a device path when it starts with "/": the device must
// exist (it is never created) and takes the whole job or the print failed.
// Anything else is a CUPS queue, which is how Zebra printers are usually set
// up on Linux: the job is sent raw to the server libcups is configured for
// (CUPS_SERVER, client.conf). Ok once the device or the server took every
// byte; a queue prints later, on its own.
PrintResult PrintRawJob(const std::string& printer, std::string_view job);

} // namespace korvi
