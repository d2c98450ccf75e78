// The plain lines of korvi-cli, for a pipe or a file: what scripts read.
// No progress; the log lines of a sync as "log: …" lines.
#pragma once

#include "cli/sync_printer.h"

namespace korvi {

class PlainPrinter : public CliPrinter {
public:
    explicit PlainPrinter(bool verbose) : CliPrinter(verbose) {}

protected:
    void DoStage(const std::string& stage, const std::string& text, const std::string& plainLine,
                 FILE* plainStream, const std::vector<Field>& extra) override;
    void DoLog(const std::string& line, bool statusOnly) override;
    void DoNotice(const std::string& line) override;
    void DoProgress(const std::string& what, int64_t done, int64_t total, int file) override;
    void DoRecord(const std::string& event, const std::vector<Field>& fields,
                  const std::string& plainLine) override;
    void DoPlainLine(const std::string& line) override;
    void DoFinish(const CliOutcome& outcome) override;
};

} // namespace korvi
