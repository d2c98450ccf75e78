// korvi-cli --json: one JSON object per line on stdout for every event, and
// nothing else there. jsoncpp writes them, so every text is escaped.
#include "cli/outside_text.h"
#include "cli/sync_printer.h"

#include "shell/text.h"
#include "shell/user_texts.h"

#include <json/json.h>

#include <cmath>
#include <map>

namespace korvi {

namespace {

// The hooks that print build an object with Event, fill it and pass it to Write, the one place
// that cleans, serialises and flushes.
class JsonPrinter : public CliPrinter {
public:
    // The base gets true where PlainPrinter hands on its verbose flag.
    JsonPrinter() : CliPrinter(true) {
        builder_["indentation"] = ""; // one line per object
        builder_["emitUTF8"] = true;
        builder_["precision"] = 15; // 7.33, not 7.3300000000000001
    }

protected:
    void DoStage(const std::string& stage, const std::string& text, const std::string&, FILE*,
                 const std::vector<Field>& extra) override {
        Json::Value event = Event("stage");
        event["stage"] = stage;
        event["text"] = text;
        Add(event, extra);
        Write(event);
    }
    void DoLog(const std::string& line, bool) override {
        Json::Value event = Event("log");
        event["text"] = line;
        Write(event);
    }
    void DoNotice(const std::string& line) override { DoLog(line, false); }
    // Each whole percent once (100 only at the end): a flash of thousands
    // of blocks stays a hundred lines or so.
    void DoProgress(const std::string& what, int64_t done, int64_t total, int file) override {
        // Testing done >= total first keeps 0 of 0 from dividing by zero; 999 of 1000 truncates to
        // 99.
        const int percent = done >= total ? 100 : static_cast<int>(done * 100 / total);
        Told& told = told_[what];
        // Resetting percent to -1 lets a new transfer under the same what print at once: after 100
        // of 100, a report of 200 of 200 is told although both are 100 percent.
        if (done < told.done || total != told.total) told = Told{}; // a new transfer
        const bool repeat = told.percent == percent;
        // Stored for a repeat too, so the next done is compared with the latest report, not the
        // last printed one.
        told = Told{percent, done, total};
        if (repeat) return;
        Json::Value event = Event("progress");
        event["what"] = what;
        if (file > 0) event["file"] = file;
        event["done"] = static_cast<Json::Int64>(done);
        event["total"] = static_cast<Json::Int64>(total);
        Write(event);
    }
    void DoRecord(const std::string& name, const std::vector<Field>& fields,
                  const std::string&) override {
        Json::Value event = Event(name);
        Add(event, fields);
        Write(event);
    }
    // Dropped, since a bare line on stdout would break the one-object-per-line rule.
    void DoPlainLine(const std::string&) override {}
    void DoFinish(const CliOutcome& outcome) override {
        Json::Value event = Event("result");
        // A reader must allow for code, text and error being absent; exit is in every result.
        if (outcome.hasCode) {
            event["code"] = outcome.code;
            event["text"] = WideToUtf8(FormatDockResult(outcome.code));
        }
        if (!outcome.failure.empty()) event["error"] = outcome.failure;
        event["exit"] = outcome.exitStatus;
        Write(event);
    }

private:
    static void Add(Json::Value& event, const std::vector<Field>& fields) {
        for (const Field& field : fields) {
            if (field.isNumber)
                event[field.name] = static_cast<Json::Int64>(field.number);
            else if (field.isFigure)
                event[field.name] = Figure(field.figure);
            else
                event[field.name] = field.text;
        }
    }
    // A whole number without a point.
    static Json::Value Figure(std::optional<double> figure) {
        // A missing figure becomes null, so its key still appears in the event.
        if (!figure) return Json::nullValue;
        // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow: 72.0 is
        // written as 72, while 7.25 stays a double.
        if (*figure == std::floor(*figure) && std::fabs(*figure) < 1e15)
            return static_cast<Json::Int64>(*figure);
        return *figure;
    }
    static Json::Value Event(const std::string& name) {
        Json::Value event(Json::objectValue);
        event["event"] = name;
        return event;
    }
    // Every text valid UTF-8, whatever the ring or the service sent.
    static void Clean(Json::Value& value) {
        // Walks nested objects and replaces string values in place; member names stay as they are.
        if (value.isString()) {
            value = ForJson(value.asString());
        } else if (value.isObject()) {
            for (const std::string& name : value.getMemberNames())
                Clean(value[name]);
        }
    }
    // Takes its own copy, which Clean may change. The flush matters on a pipe, where stdout is
    // block-buffered and a reader would otherwise get events late.
    void Write(Json::Value event) {
        Clean(event);
        const std::string line = Json::writeString(builder_, event);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    Json::StreamWriterBuilder builder_;
    struct Told {
        // No report computes -1 from ordinary counts, so the first one for a what is never taken
        // for a repeat.
        int percent = -1;
        int64_t done = -1;
        int64_t total = -1;
    };
    std::map<std::string, Told> told_; // the last progress told, by what
};

} // namespace

std::unique_ptr<CliPrinter> MakeJsonPrinter() {
    return std::make_unique<JsonPrinter>();
}

} // namespace korvi
