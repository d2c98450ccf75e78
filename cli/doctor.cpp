/*
 * Runs a fixed series of checks, from the dock and its port through udev rules, ModemManager,
 * Secret Service and local files to the service, and gathers the verdicts in one list. The checks
 * share their findings through members, so order matters: the dock search fills the lists that the
 * port, rule and ModemManager checks walk, and the rule check stores the udev facts the
 * ModemManager check needs. Verdicts also go to the caller's callback, if there is one, as they
 * are found. The exit status is derived from the finished list.
 */
#include "cli/doctor.h"

#include "cli/port_access_report.h"

#include "cli/cli_texts.h"
#include "cli/ownership_fix.h"
#include "cloud/server_probe.h"
#include "dock/dock_discovery.h"
#include "platform/device_node_probe.h"
#include "platform/file_owner.h"
#include "platform/folder_probe.h"
#include "platform/ini_file.h"
#include "platform/process_scan.h"
#include "platform/secret_store.h"
#include "platform/udev_device_facts.h"
#include "platform/unicode.h"
#include "shell/settings.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace korvi {

namespace {

// Used only in the install advice; CheckRule itself searches by the device ids, not by this file
// name.
constexpr const char* kRuleName = "60-korvi-dock.rules";

struct Dock {
    std::string path;
    bool fromSetting = false; // setting.ini's "Dock", not found through udev
};

// One object serves one run: its lists only grow, so a second Run would repeat docks and verdicts.
class Doctor {
public:
    // The folder and the file name are joined without a separator, so dataFolder has to end in a
    // slash.
    Doctor(const DoctorPlaces& places, const std::function<void(const DoctorCheck&)>& report)
        : places_(places), report_(report), settingFile_(places.dataFolder + "setting.ini") {}

    // CheckDocks has to come first and CheckRule before CheckModemManager, which indexes the facts
    // CheckRule collects. Without a dock, port access is reported as skipped, so its line does not
    // vanish from the report.
    std::vector<DoctorCheck> Run() {
        CheckDocks();
        for (const Dock& dock : docks_)
            CheckPort(dock.path);
        if (docks_.empty()) Add(Verdict::Skip, "port access", CliText(CliTextId::NoDockToCheck));
        CheckRule();
        CheckModemManager();
        CheckSecretService();
        CheckDataFolder();
        CheckSettingsFiles();
        CheckServer();
        return checks_;
    }

private:
    void Add(Verdict verdict, const std::string& subject, const std::string& detail,
             const std::string& fix = {}) {
        // The verdict is stored first and the callback gets a reference to the stored one. That
        // reference holds only during the call, because the next push_back may move the list.
        checks_.push_back({verdict, subject, detail, fix});
        if (report_) report_(checks_.back());
    }

    // Reads from the file at each call. Callers take an empty result as a key that is not set.
    std::string Setting(const wchar_t* key) const {
        return WideToUtf8(ReadIniValue(settingFile_, L"Setting", key));
    }

    // The docks udev knows, and the port setting.ini names instead.
    void CheckDocks() {
        // Docks found by udev go into two lists: docks_ for the port checks, and udevDocks_ for
        // the checks of udev's marks, which a port known only by its name does not take part in.
        for (const std::string& port : FindDockPorts()) {
            docks_.push_back({port, false});
            udevDocks_.push_back(port);
            Add(Verdict::Ok, "dock", FormatCliText(CliTextId::DockFoundByUdev, {port}));
        }
        // A port named on the command line wins, and the setting is then not even read.
        const bool named = !places_.namedPort.empty();
        const std::string configured = named ? places_.namedPort : Setting(L"Dock");
        const std::string source = named ? CliText(CliTextId::NamedByOption)
                                         : FormatCliText(CliTextId::NamedBySetting, {settingFile_});
        if (!configured.empty()) {
            // Paths are compared as text. A named path that udev also found is not checked twice,
            // but another path to the same device, such as a symlink, counts as a second dock.
            if (!DockPortFor(configured).empty()) {
                bool known = false;
                for (const Dock& d : docks_)
                    known = known || d.path == configured;
                if (!known) docks_.push_back({configured, true});
                Add(Verdict::Ok, "dock", FormatCliText(CliTextId::DockNamed, {configured, source}));
            } else {
                // A missing named dock is not added to docks_, so CheckPort does not run for it;
                // docks that udev found are still checked.
                Add(Verdict::Fail, "dock",
                    FormatCliText(CliTextId::NamedDockMissing, {source, configured}),
                    FormatCliText(CliTextId::NamedDockMissingFix, {source}));
            }
        }
        // With a name configured, the branch above has already reported the dock as missing, so
        // this one stays silent.
        if (docks_.empty() && configured.empty())
            Add(Verdict::Fail, "dock", CliText(CliTextId::NoUsbDock),
                CliText(CliTextId::NoUsbDockFix));
    }

    // An existing node gets two verdicts, one for access and one for use by other programs. A
    // missing node gets only the first, since there is nothing to look for holders on.
    void CheckPort(const std::string& port) {
        const DeviceNodeState node = ProbeDeviceNode(port);
        if (!node.exists) {
            Add(Verdict::Fail, "port access", port + ": " + std::strerror(node.error),
                CliText(CliTextId::PortMissingFix));
            return;
        }
        const std::string owner =
            port + " (" + node.owner + ":" + node.group + " " + node.mode + ")";
        if (node.readWrite) {
            // Root may open the node whatever its mode, so success as root says little about an
            // ordinary user; the text gets an addition for that case.
            Add(Verdict::Ok, "port access",
                FormatCliText(CliTextId::PortOpens, {owner}) +
                    (::getuid() == 0 ? CliText(CliTextId::PortOpensAsRoot) : std::string()));
        } else {
            const std::string user = ThisUserName();
            // The advice depends on whether a udev rule file for the dock's ids was found, so that
            // is looked up here again, ahead of CheckRule.
            Add(Verdict::Fail, "port access",
                FormatCliText(CliTextId::PortNotOpen, {owner, user, std::strerror(node.error)}),
                PortAccessFix(port, user,
                              !FindUdevRulesFor("10c4", "ea60", places_.udevRulesFolders).empty()));
        }
        // Holders are split by process name, because korvi's own programs on the port are no
        // fault. If both kinds hold it, the verdict is Fail and names only the others.
        std::string korviHolders, otherHolders;
        for (const NodeHolder& h : node.holders) {
            std::string& list =
                h.name == "korvi" || h.name == "korvi-cli" ? korviHolders : otherHolders;
            list += (list.empty() ? "" : ", ") +
                    FormatCliText(CliTextId::HolderPid, {h.name, std::to_string(h.pid)});
        }
        if (!otherHolders.empty())
            Add(Verdict::Fail, "port in use",
                FormatCliText(CliTextId::PortHeldBy, {port, otherHolders}),
                CliText(CliTextId::PortHeldByFix));
        else if (!korviHolders.empty())
            Add(Verdict::Ok, "port in use",
                FormatCliText(CliTextId::PortUsedByKorvi, {port, korviHolders}));
        else
            Add(Verdict::Ok, "port in use", FormatCliText(CliTextId::PortFree, {port}));
    }

    // Answers two questions: whether a rule file for the dock exists, and whether its marks are on
    // the docks plugged in now. A file can be in place and still not be in force until udev
    // reloads its rules and handles the device again.
    void CheckRule() {
        const std::vector<UdevRuleFile> files =
            FindUdevRulesFor("10c4", "ea60", places_.udevRulesFolders);
        std::string withAccess, without;
        for (const UdevRuleFile& f : files) {
            // One file that gives access is enough for Ok, even beside others that do not. The
            // ModemManager mark counts from any file, with access or without, and is kept for
            // CheckModemManager.
            std::string& list = f.uaccess ? withAccess : without;
            list += (list.empty() ? "" : ", ") + f.path;
            ruleIgnoresModem_ = ruleIgnoresModem_ || f.mmIgnore;
        }
        const std::string reload = CliText(CliTextId::ReloadRules);
        const std::string install = FormatCliText(CliTextId::InstallRule, {kRuleName, reload});
        if (!withAccess.empty())
            Add(Verdict::Ok, "udev rule", FormatCliText(CliTextId::RuleGivesAccess, {withAccess}));
        else if (!without.empty())
            Add(Verdict::Fail, "udev rule", FormatCliText(CliTextId::RuleWithoutAccess, {without}),
                install);
        else
            Add(Verdict::Fail, "udev rule", CliText(CliTextId::NoRuleFile), install);

        for (const std::string& port : udevDocks_) {
            const TtyUdevFacts facts = ReadTtyUdevFacts(port);
            // Pushed for every dock, complete or not, so that facts_[i] belongs to udevDocks_[i];
            // CheckModemManager relies on this.
            facts_.push_back(facts);
            std::string missing;
            if (!facts.mmIgnore) missing = CliText(CliTextId::MissingMmIgnore);
            // With only one mark missing, its own text is used; with both missing, the two texts
            // are joined by MissingBoth. An empty string means that both marks are there.
            if (!facts.uaccess)
                missing = missing.empty()
                              ? CliText(CliTextId::MissingUaccess)
                              : FormatCliText(CliTextId::MissingBoth,
                                              {missing, CliText(CliTextId::MissingUaccess)});
            // When a file gives access but the dock lacks a mark, the advice is to reload the
            // rules; with no such file, reloading would not help, so the advice is to install one.
            if (missing.empty())
                Add(Verdict::Ok, "udev rule applied",
                    FormatCliText(CliTextId::RuleApplied, {port}));
            else
                Add(Verdict::Fail, "udev rule applied",
                    FormatCliText(CliTextId::RuleNotApplied, {port, missing}),
                    withAccess.empty() ? install : FormatCliText(CliTextId::RunReload, {reload}));
        }
        // A dock known only by its configured name counts as none here, as its udev marks were not
        // read.
        if (udevDocks_.empty())
            Add(Verdict::Skip, "udev rule applied", CliText(CliTextId::NoUsbDockPlugged));
    }

    void CheckModemManager() {
        const std::vector<int> pids = ProcessesNamed("ModemManager", places_.processFolder);
        if (pids.empty()) {
            Add(Verdict::Ok, "ModemManager", CliText(CliTextId::ModemManagerNotRunning));
            return;
        }
        // Only the first process id is shown, even when several processes match.
        const std::string running =
            FormatCliText(CliTextId::ModemManagerRunning, {std::to_string(pids.front())});
        const std::string fix =
            FormatCliText(CliTextId::ModemManagerFix, {CliText(CliTextId::ReloadRules)});
        // Collects the plugged docks without the ignore mark, pairing the two lists by index.
        std::string exposed;
        for (size_t i = 0; i < udevDocks_.size(); ++i)
            if (!facts_[i].mmIgnore) exposed += (exposed.empty() ? "" : ", ") + udevDocks_[i];
        // Marks on plugged docks outweigh rule files: a dock without the mark fails here even if
        // some rule file would set it. The files decide only when no udev dock is plugged in.
        if (!exposed.empty())
            Add(Verdict::Fail, "ModemManager",
                FormatCliText(CliTextId::ModemManagerGarbles, {running, exposed}), fix);
        else if (!udevDocks_.empty())
            Add(Verdict::Ok, "ModemManager",
                FormatCliText(CliTextId::ModemManagerLeavesDock, {running}));
        else if (ruleIgnoresModem_)
            Add(Verdict::Ok, "ModemManager",
                FormatCliText(CliTextId::ModemManagerRuleMarks, {running}));
        else
            Add(Verdict::Fail, "ModemManager",
                FormatCliText(CliTextId::ModemManagerNoRule, {running}), fix);
    }

    // A locked keyring fails although the service is reachable. Whether a sign-in is stored
    // changes only the wording: having none is still Ok.
    void CheckSecretService() {
        const SecretServiceState state = ProbeSecretService(places_.dataFolder);
        if (state.reachable && state.locked)
            Add(Verdict::Fail, "Secret Service", CliText(CliTextId::SecretServiceLocked),
                CliText(CliTextId::SecretServiceLockedFix));
        else if (state.reachable)
            Add(Verdict::Ok, "Secret Service",
                CliText(state.secretStored ? CliTextId::SecretServiceSignedIn
                                           : CliTextId::SecretServiceNoSignIn));
        else
            Add(Verdict::Fail, "Secret Service",
                FormatCliText(CliTextId::SecretServiceUnreachable, {state.error}),
                CliText(CliTextId::SecretServiceFix));
    }

    void CheckDataFolder() {
        const std::string& folder = places_.dataFolder;
        const FolderProbe probe = ProbeFolder(folder);
        // A folder that does not exist yet passes if it can be created. Otherwise the verdict
        // names the path that blocks it and the system's reason.
        if (probe.writable)
            Add(Verdict::Ok, "data folder", FormatCliText(CliTextId::FolderWritable, {folder}));
        else if (probe.creatable)
            Add(Verdict::Ok, "data folder", FormatCliText(CliTextId::FolderCreatable, {folder}));
        else
            Add(Verdict::Fail, "data folder",
                FormatCliText(CliTextId::FolderNotWritable,
                              {folder, probe.blocker, std::strerror(probe.error)}),
                Either(OwnershipFix(folder),
                       FormatCliText(CliTextId::FolderNotWritableFix, {folder, ThisUserName()})));
    }

    // A folder, or an unreadable file, where setting.ini or session.ini
    // should be leaves korvi without its settings.
    void CheckSettingsFiles() {
        // Each unreadable file gets its own Fail; the single Ok line covers both files and appears
        // only when neither failed.
        bool readable = true;
        for (const char* name : {"setting.ini", "session.ini"}) {
            const std::string file = places_.dataFolder + name;
            const std::string why = IniReadProblem(file);
            if (why.empty()) continue;
            readable = false;
            Add(Verdict::Fail, "settings",
                FormatCliText(CliTextId::SettingsFileUnreadable, {file, why}),
                Either(OwnershipFix(file), FormatCliText(CliTextId::SettingsFileFix, {file})));
        }
        if (readable)
            Add(Verdict::Ok, "settings",
                FormatCliText(CliTextId::SettingsFilesReadable, {places_.dataFolder}));
    }

    void CheckServer() {
        std::string server = Setting(L"Server");
        // The origin of the address has to be noted before the default replaces the empty setting;
        // afterwards the two cases look alike.
        const std::string from = server.empty()
                                     ? CliText(CliTextId::ServerDefault)
                                     : FormatCliText(CliTextId::ServerFromSetting, {settingFile_});
        if (server.empty()) server = kDefaultServerBaseUrl;
        const ServerProbeResult r = ProbeServer(server, places_.serverTimeoutMs);
        // The probe decides what counts as an answer; the HTTP status is only shown in the text.
        if (r.answered) {
            Add(Verdict::Ok, "server",
                FormatCliText(CliTextId::ServerAnswered,
                              {server, from, std::to_string(r.outcome.status)}));
            return;
        }
        Add(Verdict::Fail, "server",
            FormatCliText(CliTextId::ServerNotReachable,
                          {server, from, WideToUtf8(NetFailureText(r.outcome))}),
            ServerFix(r.outcome.failure));
    }

    // What to do about a service that failed so.
    std::string ServerFix(NetFailure failure) const {
        // Failures that a wrong address can cause point the user to setting.ini, as does the
        // default for kinds not listed. The TLS, HTTP status and timeout texts do not name the
        // file.
        switch (failure) {
        case NetFailure::BadAddress:
            return FormatCliText(CliTextId::ServerBadAddressFix, {settingFile_});
        case NetFailure::HostNotFound:
            return FormatCliText(CliTextId::ServerNameFix, {settingFile_});
        case NetFailure::SecureFailed:
            return CliText(CliTextId::ServerTlsFix);
        case NetFailure::HttpStatus:
            return CliText(CliTextId::ServerFailingFix);
        case NetFailure::TimedOut:
            return CliText(CliTextId::ServerNoAnswerFix);
        case NetFailure::RedirectRefused:
            return FormatCliText(CliTextId::ServerRedirectFix, {settingFile_});
        default:
            return FormatCliText(CliTextId::ServerOtherFix, {settingFile_});
        }
    }

    // Prefers the more specific advice and falls back when it is empty. Both arguments are built
    // before the call, whichever is used.
    static std::string Either(const std::string& first, const std::string& otherwise) {
        return first.empty() ? otherwise : first;
    }

    // A reference, not a copy: the caller's places must outlive this object.
    const DoctorPlaces& places_;
    std::function<void(const DoctorCheck&)> report_;
    std::string settingFile_;
    std::vector<Dock> docks_;
    std::vector<std::string> udevDocks_;
    // Stays empty until CheckRule has run.
    std::vector<TtyUdevFacts> facts_; // of udevDocks_, once the rule is checked
    bool ruleIgnoresModem_ = false;
    std::vector<DoctorCheck> checks_;
};

} // namespace

std::vector<DoctorCheck> RunDoctorChecks(const DoctorPlaces& places,
                                         const std::function<void(const DoctorCheck&)>& report) {
    // The Doctor lives only for this statement, so places need not outlast the call. Callbacks run
    // on the caller's thread, before the list is returned.
    return Doctor(places, report).Run();
}

// Only Fail counts: a list of Ok and Skip gives 0, as does an empty one, while a single Fail among
// them gives 1.
int DoctorExitCode(const std::vector<DoctorCheck>& checks) {
    for (const DoctorCheck& c : checks)
        if (c.verdict == Verdict::Fail) return 1;
    return 0;
}

} // namespace korvi
