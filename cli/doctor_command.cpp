// korvi-cli doctor: one line per check, the verdict first ("ok", "FAIL",
// "skip") so scripts can grep it, then a line summing up.
#include "cli/commands.h"
#include "cli/doctor.h"

#include <cstdio>

namespace korvi {

namespace {

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Skip:
        return "skip";
    }
    return "?";
}

void PrintCheck(const DoctorCheck& check) {
    std::string line = VerdictWord(check.verdict);
    line.resize(6, ' ');
    line += check.subject + ": " + check.detail;
    if (!check.fix.empty()) line += "; fix: " + check.fix;
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int RunDoctor(const CliContext& context) {
    DoctorPlaces places;
    places.namedPort = context.port;
    const std::vector<DoctorCheck> checks = RunDoctorChecks(places, PrintCheck);
    int counts[3] = {0, 0, 0};
    for (const DoctorCheck& c : checks)
        ++counts[static_cast<int>(c.verdict)];
    std::printf("summary: %d ok, %d FAIL, %d skip\n", counts[0], counts[1], counts[2]);
    return DoctorExitCode(checks);
}

} // namespace korvi
