#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/outside_text.h"
#include "cli/port_access_report.h"
#include "dock/port_access.h"
#include "dock/serial_label.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <cstdio>

namespace korvi {

namespace {

// The line on standard error for a label that was not printed.
std::string Explain(const LabelResult& result, const std::string& printer,
                    const CliContext& context) {
    switch (result.outcome) {
    case LabelOutcome::NoRing:
        return context.port.empty() ? CliText(CliTextId::LabelNoDock) : result.reason;
    case LabelOutcome::PrintFailed:
        return FormatCliText(CliTextId::LabelPrintFailed, {printer, result.reason, result.serial});
    case LabelOutcome::RecordNotWritten:
        return FormatCliText(CliTextId::LabelRecordNotWritten, {result.reason});
    default:
        return result.reason;
    }
}

} // namespace

bool ParseLabelArgs(const std::vector<std::string>& args, LabelOptions& options) {
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || args[i + 1].empty()) return false;
        std::string* value = args[i] == "--export"    ? &options.recordPath
                             : args[i] == "--printer" ? &options.printer
                                                      : nullptr;
        if (!value || !value->empty()) return false; // unknown, or given twice
        *value = args[i + 1];
    }
    return true;
}

int RunLabel(const LabelOptions& options, const CliContext& context) {
    Settings settings;
    LoadSettings(settings);
    const std::string record =
        options.recordPath.empty() ? WideToUtf8(settings.exportPath) : options.recordPath;
    if (record.empty()) {
        std::fprintf(stderr, "korvi-cli: %s\n", CliText(CliTextId::NoRecordFile).c_str());
        return 1;
    }
    const std::string printer = options.printer.empty() ? settings.label.printer : options.printer;
    // Another program's run in the data folder (a sync, another label) ends
    // first; the wait is told, the label that follows says only its serial.
    LabelWait wait;
    wait.waiting = [] {
        std::fprintf(stderr, "%s\n", WideToUtf8(Text(TextId::WaitingForOtherSync)).c_str());
    };
    LabelResult result =
        PrintSerialLabel(context.port, settings.label, record, printer, {}, nullptr, wait);
    if (result.outcome == LabelOutcome::Printed) {
        std::puts(result.serial.c_str());
        return 0;
    }
    const std::wstring text = LabelResultText(result);
    if (!text.empty()) std::puts(ForPeople(WideToUtf8(text)).c_str());
    // A port not allowed or in use says so in place of "no ring answered".
    if (result.outcome == LabelOutcome::NoRing &&
        NeedsUserAction(ClassifyOpenError(result.openError)))
        return ReportPortAccess(1, context.port, result.openError);
    std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(Explain(result, printer, context)).c_str());
    return 1;
}

} // namespace korvi
