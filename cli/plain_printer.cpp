/*
 * Turns printer events into lines of text for people and scripts, flushing stdout so that a reader
 * on a pipe gets them as they happen. Texts from callers pass through ForPeople; stage names,
 * fields and progress counts are dropped, since the caller hands over a finished plain line beside
 * them.
 */
#include "cli/plain_printer.h"

#include "cli/outside_text.h"
#include "shell/text.h"
#include "shell/user_texts.h"

namespace korvi {

void PlainPrinter::DoStage(const std::string&, const std::string&, const std::string& plainLine,
                           FILE* plainStream, const std::vector<Field>&) {
    std::fprintf(plainStream, "%s\n", ForPeople(plainLine).c_str());
    // The caller picks the stream, and a piped stdout is buffered: without the flush its lines
    // could appear after later ones on stderr.
    std::fflush(plainStream);
}

void PlainPrinter::DoLog(const std::string& line, bool statusOnly) {
    if (statusOnly) return;
    std::printf("log: %s\n", ForPeople(line).c_str());
    std::fflush(stdout);
}

void PlainPrinter::DoNotice(const std::string& line) {
    std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(line).c_str());
}

void PlainPrinter::DoProgress(const std::string&, int64_t, int64_t, int) {}

void PlainPrinter::DoRecord(const std::string&, const std::vector<Field>&,
                            const std::string& plainLine) {
    DoPlainLine(plainLine);
}

void PlainPrinter::DoPlainLine(const std::string& line) {
    std::printf("%s\n", ForPeople(line).c_str());
    std::fflush(stdout);
}

// An outcome without a code prints no result line here, but stdout is still flushed.
void PlainPrinter::DoFinish(const CliOutcome& outcome) {
    if (outcome.hasCode)
        std::printf("result: %d %s\n", outcome.code,
                    WideToUtf8(FormatDockResult(outcome.code)).c_str());
    std::fflush(stdout);
}

std::unique_ptr<CliPrinter> MakePlainPrinter() {
    return std::make_unique<PlainPrinter>(false);
}

} // namespace korvi
