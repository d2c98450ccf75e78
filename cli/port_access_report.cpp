/*
 * Explains a port that would not open and picks the exit status to go with it. ReportPortAccess
 * asks PortAccessLine for a text, which sorts the errno into denied or busy and builds the
 * matching line; an empty text means that the port's access was not the problem, and the command's
 * own status stands.
 */
#include "cli/port_access_report.h"

#include "cli/cli_texts.h"
#include "dock/port_access.h"
#include "platform/device_node_probe.h"
#include "platform/process_scan.h"
#include "platform/udev_rules.h"

#include <cstdio>
#include <vector>

namespace korvi {

namespace {

std::string DeniedLine(const std::string& port) {
    // An installed rule changes the advice from installing it to applying it. "$USER" goes into
    // the text as these five characters; nothing here expands it.
    const bool ruleInstalled = !FindUdevRulesFor("10c4", "ea60", DefaultUdevRulesFolders()).empty();
    return FormatCliText(CliTextId::PortDenied,
                         {port, PortAccessFix(port, "$USER", ruleInstalled)});
}

// The processes that hold the port: those with its lock (another korvi
// locks it), else those that have it open (its exclusive mode kept us out),
// as far as this user may look into them.
std::vector<NodeHolder> Holders(const std::string& port) {
    std::vector<NodeHolder> holders;
    for (int pid : LockHolderPids(port))
        holders.push_back({pid, ProcessCommand(pid)});
    // The probe is the fallback: it runs only when no process was found holding the lock, so the
    // two lists are never mixed.
    return holders.empty() ? ProbeDeviceNode(port).holders : holders;
}

std::string BusyLine(const std::string& port) {
    std::string holders;
    for (const NodeHolder& holder : Holders(port)) {
        if (!holders.empty()) holders += CliText(CliTextId::ListSeparator);
        const std::string pid = std::to_string(holder.pid);
        holders += holder.name.empty()
                       ? FormatCliText(CliTextId::PortHolder, {pid})
                       : FormatCliText(CliTextId::PortHolderNamed, {pid, holder.name});
    }
    // The surrounding words are added only to a list with entries. When no holder could be found,
    // PortBusy gets an empty second value and the line names the port alone.
    if (!holders.empty()) holders = FormatCliText(CliTextId::PortHolders, {holders});
    return FormatCliText(CliTextId::PortBusy, {port, holders});
}

} // namespace

std::string PortAccessFix(const std::string& port, const std::string& user, bool ruleInstalled) {
    const std::string rule =
        CliText(ruleInstalled ? CliTextId::PortFixApplyRule : CliTextId::PortFixInstallRule);
    // Without a group worth joining the rule is the whole advice; otherwise the text offers both
    // ways.
    const std::string group = GroupToJoin(port);
    return group.empty() ? rule : FormatCliText(CliTextId::PortFixOrJoinGroup, {rule, group, user});
}

std::string PortAccessLine(const std::string& port, int openError) {
    switch (ClassifyOpenError(openError)) {
    case PortAccess::Denied:
        return DeniedLine(port);
    case PortAccess::Busy:
        return BusyLine(port);
    default:
        return {};
    }
}

int ReportPortAccess(int exitCode, const std::string& port, int openError) {
    // A command that succeeded keeps its 0 and openError is not looked at. With exitCode 1, a
    // denied or busy port gives 3, and another errno leaves the 1.
    const std::string line = exitCode != 0 ? PortAccessLine(port, openError) : std::string();
    if (line.empty()) return exitCode;
    std::fflush(stdout); // the result line comes first
    std::fprintf(stderr, "korvi-cli: %s\n", line.c_str());
    return kExitPortAccess;
}

} // namespace korvi
