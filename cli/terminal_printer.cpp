// korvi-cli on a terminal: the plain lines, a progress bar redrawn in place
// (at most ten times a second, ended with a new line), and the log lines
// only when asked for with -v.
#include "cli/plain_printer.h"
#include "cli/progress_line.h"

#include <chrono>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

class TerminalPrinter : public PlainPrinter {
public:
    explicit TerminalPrinter(bool verbose) : PlainPrinter(verbose) {}

protected:
    void DoStage(const std::string& stage, const std::string& text, const std::string& plainLine,
                 FILE* plainStream, const std::vector<Field>& extra) override {
        EndBar();
        PlainPrinter::DoStage(stage, text, plainLine, plainStream, extra);
    }
    void DoLog(const std::string& line, bool) override {
        if (!verbose_) return;
        EndBar();
        PlainPrinter::DoLog(line, false);
    }
    void DoNotice(const std::string& line) override {
        EndBar();
        PlainPrinter::DoNotice(line);
    }
    void DoProgress(const std::string& what, int64_t done, int64_t total, int) override {
        const Clock::time_point now = Clock::now();
        if (what != what_ || done < lastDone_) { // a new transfer
            EndBar();
            what_ = what;
            started_ = now;
            drawn_ = Clock::time_point();
        }
        lastDone_ = done;
        const bool finished = done >= total;
        if (!finished && open_ && now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        // The terminal's width now: a window made narrower meanwhile is met.
        winsize size{};
        const int columns = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
        std::printf("\r%s\033[K", FormatProgressLine(what, done, total, seconds, columns).c_str());
        open_ = true;
        if (finished) {
            EndBar();
            what_.clear();
        }
        std::fflush(stdout);
    }
    void DoRecord(const std::string& event, const std::vector<Field>& fields,
                  const std::string& plainLine) override {
        EndBar();
        PlainPrinter::DoRecord(event, fields, plainLine);
    }
    void DoPlainLine(const std::string& line) override {
        EndBar();
        PlainPrinter::DoPlainLine(line);
    }
    void DoFinish(const CliOutcome& outcome) override {
        EndBar();
        PlainPrinter::DoFinish(outcome);
    }

private:
    // Anything else printed starts on a line of its own.
    void EndBar() {
        if (!open_) return;
        std::fputc('\n', stdout);
        std::fflush(stdout);
        open_ = false;
    }

    bool open_ = false; // the bar's line has no new line yet
    std::string what_;
    int64_t lastDone_ = 0;
    Clock::time_point started_;
    Clock::time_point drawn_;
};

} // namespace

std::unique_ptr<CliPrinter> MakeTerminalPrinter(bool verbose) {
    return std::make_unique<TerminalPrinter>(verbose);
}

} // namespace korvi
