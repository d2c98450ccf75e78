// korvi-cli doctor: one line per check, the verdict first ("ok", "FAIL",
// "skip") so scripts can grep it, then a line summing up. The verdicts and
// the summary are the same in every language; the rest is the program's.
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/doctor.h"
#include "cli/outside_text.h"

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

// The subject as people read it.
std::string SubjectWords(const std::string& subject) {
    static const struct {
        const char* subject;
        CliTextId text;
    } kSubjects[] = {
        {"dock", CliTextId::SubjectDock},
        {"port access", CliTextId::SubjectPortAccess},
        {"port in use", CliTextId::SubjectPortInUse},
        {"udev rule", CliTextId::SubjectUdevRule},
        {"udev rule applied", CliTextId::SubjectUdevRuleApplied},
        {"ModemManager", CliTextId::SubjectModemManager},
        {"Secret Service", CliTextId::SubjectSecretService},
        {"data folder", CliTextId::SubjectDataFolder},
        {"server", CliTextId::SubjectServer},
    };
    for (const auto& s : kSubjects)
        if (subject == s.subject) return CliText(s.text);
    return subject;
}

void PrintCheck(const DoctorCheck& check) {
    std::string line = VerdictWord(check.verdict);
    line.resize(6, ' ');
    line += SubjectWords(check.subject) + CliText(CliTextId::SubjectSeparator) + check.detail;
    if (!check.fix.empty()) line += CliText(CliTextId::FixSeparator) + check.fix;
    line += '\n';
    std::fputs(ForPeople(line).c_str(), stdout);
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
