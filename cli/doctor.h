// korvi-cli doctor's checks: what stands between the user and a working
// dock and service, each a verdict with the fix where something is wrong.
#pragma once

#include "platform/udev_rules.h"
#include "shell/paths.h"

#include <functional>
#include <string>
#include <vector>

namespace korvi {

enum class Verdict { Ok, Fail, Skip };

struct DoctorCheck {
    Verdict verdict = Verdict::Ok;
    std::string subject; // "dock", "port access", ...: a fixed name in every language
    std::string detail;  // what was found, in the program's language
    std::string fix;     // what the user can do; empty unless Fail
};

// Where the checks look. The defaults are the system's own places; tests
// name others.
struct DoctorPlaces {
    std::vector<std::string> udevRulesFolders = DefaultUdevRulesFolders();
    std::string dataFolder = DataFolder(); // with its trailing "/"
    long serverTimeoutMs = 5000;
    std::string namedPort;               // --port: checked instead of setting.ini's "Dock"
    std::string processFolder = "/proc"; // where ModemManager is looked for
};

// Runs every check in order, giving each to report as it is done; the
// whole list.
std::vector<DoctorCheck>
RunDoctorChecks(const DoctorPlaces& places,
                const std::function<void(const DoctorCheck&)>& report = {});

// 0 when no check failed, else 1.
int DoctorExitCode(const std::vector<DoctorCheck>& checks);

} // namespace korvi
