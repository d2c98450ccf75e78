#include "dock/dock_holders.h"

#include "platform/process_scan.h"
#include "platform/unicode.h"
#include "shell/user_texts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace korvi {

namespace {

std::vector<NodeHolder> WithoutThisProcess(std::vector<NodeHolder> holders) {
    const int self = static_cast<int>(::getpid());
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [self](const NodeHolder& h) { return h.pid == self; }),
                  holders.end());
    return holders;
}

} // namespace

std::vector<NodeHolder> PortHolders(const std::string& port) {
    std::vector<NodeHolder> holders;
    for (int pid : LockHolderPids(port))
        holders.push_back({pid, ProcessCommand(pid)});
    holders = WithoutThisProcess(std::move(holders));
    return holders.empty() ? PortOpeners(port) : holders;
}

std::vector<NodeHolder> PortOpeners(const std::string& port) {
    std::vector<NodeHolder> openers = WithoutThisProcess(ProbeDeviceNode(port).holders);
    // The program at a pseudo-terminal's far end (a simulator, a serial
    // bridge over the network) is the line itself, not a reader of it.
    char real[PATH_MAX];
    int index = -1;
    if (::realpath(port.c_str(), real) && std::sscanf(real, "/dev/pts/%d", &index) == 1)
        openers.erase(
            std::remove_if(openers.begin(), openers.end(),
                           [index](const NodeHolder& h) { return HoldsPtyMaster(h.pid, index); }),
            openers.end());
    return openers;
}

bool IsKorviProgram(const NodeHolder& holder) {
    return holder.name == "korvi" || holder.name == "korvi-cli";
}

bool AllKorvi(const std::vector<NodeHolder>& holders) {
    return !holders.empty() && std::all_of(holders.begin(), holders.end(), IsKorviProgram);
}

std::wstring HoldersText(const std::vector<NodeHolder>& holders) {
    std::wstring text;
    for (const NodeHolder& h : holders) {
        if (!text.empty()) text += Text(TextId::PortHolderSeparator);
        const std::wstring pid = std::to_wstring(h.pid);
        text += h.name.empty() ? FormatText(TextId::PortHolderProcess, {pid})
                               : FormatText(TextId::PortHolderNamed, {pid, Utf8ToWide(h.name)});
    }
    return text;
}

} // namespace korvi
