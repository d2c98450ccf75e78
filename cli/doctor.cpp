#include "cli/doctor.h"

#include "cloud/server_probe.h"
#include "dock/dock_discovery.h"
#include "platform/device_node_probe.h"
#include "platform/folder_probe.h"
#include "platform/ini_file.h"
#include "platform/process_scan.h"
#include "platform/secret_store.h"
#include "platform/udev_device_facts.h"
#include "platform/unicode.h"
#include "shell/settings.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace korvi {

namespace {

constexpr const char* kRuleName = "60-korvi-dock.rules";
constexpr const char* kReloadRules =
    "`sudo udevadm control --reload-rules && sudo udevadm trigger`, then plug the dock in again";

struct Dock {
    std::string path;
    bool fromSetting = false; // setting.ini's "Dock", not found through udev
};

class Doctor {
public:
    Doctor(const DoctorPlaces& places, const std::function<void(const DoctorCheck&)>& report)
        : places_(places), report_(report), settingFile_(places.dataFolder + "setting.ini") {}

    std::vector<DoctorCheck> Run() {
        CheckDocks();
        for (const Dock& dock : docks_)
            CheckPort(dock.path);
        if (docks_.empty()) Add(Verdict::Skip, "port access", "no dock to check");
        CheckRule();
        CheckModemManager();
        CheckSecretService();
        CheckDataFolder();
        CheckServer();
        return checks_;
    }

private:
    void Add(Verdict verdict, const std::string& subject, const std::string& detail,
             const std::string& fix = {}) {
        checks_.push_back({verdict, subject, detail, fix});
        if (report_) report_(checks_.back());
    }

    std::string Setting(const wchar_t* key) const {
        return WideToUtf8(ReadIniValue(settingFile_, L"Setting", key));
    }

    // The docks udev knows, and the port setting.ini names instead.
    void CheckDocks() {
        for (const std::string& port : FindDockPorts()) {
            docks_.push_back({port, false});
            udevDocks_.push_back(port);
            Add(Verdict::Ok, "dock", port + " (USB 10c4:ea60)");
        }
        const bool named = !places_.namedPort.empty();
        const std::string configured = named ? places_.namedPort : Setting(L"Dock");
        const std::string source = named ? "--port" : "\"Dock\" in " + settingFile_;
        if (!configured.empty()) {
            if (!DockPortFor(configured).empty()) {
                bool known = false;
                for (const Dock& d : docks_)
                    known = known || d.path == configured;
                if (!known) docks_.push_back({configured, true});
                Add(Verdict::Ok, "dock", configured + " (" + source + ")");
            } else {
                Add(Verdict::Fail, "dock",
                    source + " names " + configured + ", which does not exist",
                    "plug the dock in, or correct or remove " + source);
            }
        }
        if (docks_.empty() && configured.empty())
            Add(Verdict::Fail, "dock", "no USB dock (10c4:ea60) found",
                "plug the dock in; check that `lsusb` lists 10c4:ea60, else try another "
                "cable or USB port");
    }

    void CheckPort(const std::string& port) {
        const DeviceNodeState node = ProbeDeviceNode(port);
        if (!node.exists) {
            Add(Verdict::Fail, "port access", port + ": " + std::strerror(node.error),
                "plug the dock in again");
            return;
        }
        const std::string owner =
            port + " (" + node.owner + ":" + node.group + " " + node.mode + ")";
        if (node.readWrite) {
            Add(Verdict::Ok, "port access",
                owner + " opens for reading and writing" +
                    (::getuid() == 0 ? " (as root, who may open every port)" : ""));
        } else {
            const std::string user = UserName();
            Add(Verdict::Fail, "port access",
                owner + ": " + user + " may not open it for reading and writing (" +
                    std::strerror(node.error) + ")",
                "install korvi's udev rule (it gives the port to the user at the seat), or run "
                "`sudo usermod -aG " +
                    node.group + " " + user + "` and log in again");
        }
        std::string korviHolders, otherHolders;
        for (const NodeHolder& h : node.holders) {
            std::string& list =
                h.name == "korvi" || h.name == "korvi-cli" ? korviHolders : otherHolders;
            list += (list.empty() ? "" : ", ") + h.name + " (pid " + std::to_string(h.pid) + ")";
        }
        if (!otherHolders.empty())
            Add(Verdict::Fail, "port in use", port + " is held by " + otherHolders,
                "end that program (korvi needs the port to itself)");
        else if (!korviHolders.empty())
            Add(Verdict::Ok, "port in use", port + " is in use by " + korviHolders);
        else
            Add(Verdict::Ok, "port in use", port + " is free");
    }

    void CheckRule() {
        const std::vector<UdevRuleFile> files =
            FindUdevRulesFor("10c4", "ea60", places_.udevRulesFolders);
        std::string withAccess, without;
        for (const UdevRuleFile& f : files) {
            std::string& list = f.uaccess ? withAccess : without;
            list += (list.empty() ? "" : ", ") + f.path;
            ruleIgnoresModem_ = ruleIgnoresModem_ || f.mmIgnore;
        }
        const std::string install = "install korvi's package, or copy its " +
                                    std::string(kRuleName) + " to /etc/udev/rules.d/; then run " +
                                    kReloadRules;
        if (!withAccess.empty())
            Add(Verdict::Ok, "udev rule",
                withAccess + " gives the dock's port to the user at the seat");
        else if (!without.empty())
            Add(Verdict::Fail, "udev rule",
                without + " matches the dock but tags it no TAG+=\"uaccess\"", install);
        else
            Add(Verdict::Fail, "udev rule", "no rules file for 10c4:ea60 tags the dock \"uaccess\"",
                install);

        for (const std::string& port : udevDocks_) {
            const TtyUdevFacts facts = ReadTtyUdevFacts(port);
            facts_.push_back(facts);
            std::string missing;
            if (!facts.mmIgnore) missing = "ID_MM_DEVICE_IGNORE=1";
            if (!facts.uaccess)
                missing += std::string(missing.empty() ? "" : " and ") + "the \"uaccess\" tag";
            if (missing.empty())
                Add(Verdict::Ok, "udev rule applied",
                    port + " has ID_MM_DEVICE_IGNORE=1 and the \"uaccess\" tag");
            else
                Add(Verdict::Fail, "udev rule applied", port + " lacks " + missing,
                    (withAccess.empty() ? install : "run " + std::string(kReloadRules)));
        }
        if (udevDocks_.empty()) Add(Verdict::Skip, "udev rule applied", "no USB dock plugged in");
    }

    void CheckModemManager() {
        const std::vector<int> pids = ProcessesNamed("ModemManager");
        if (pids.empty()) {
            Add(Verdict::Ok, "ModemManager", "not running");
            return;
        }
        const std::string running = "running (pid " + std::to_string(pids.front()) + ")";
        const std::string fix = "install korvi's udev rule (it sets ID_MM_DEVICE_IGNORE=1 on the "
                                "dock); then run " +
                                std::string(kReloadRules);
        std::string exposed;
        for (size_t i = 0; i < udevDocks_.size(); ++i)
            if (!facts_[i].mmIgnore) exposed += (exposed.empty() ? "" : ", ") + udevDocks_[i];
        if (!exposed.empty())
            Add(Verdict::Fail, "ModemManager",
                running + " and " + exposed +
                    " lacks ID_MM_DEVICE_IGNORE=1: its probe of the port garbles the ring's "
                    "first bytes",
                fix);
        else if (!udevDocks_.empty())
            Add(Verdict::Ok, "ModemManager",
                running + "; the dock is marked for it to leave alone");
        else if (ruleIgnoresModem_)
            Add(Verdict::Ok, "ModemManager",
                running + "; the installed udev rule marks the dock for it to leave alone");
        else
            Add(Verdict::Fail, "ModemManager",
                running + " and no udev rule marks the dock for it to leave alone", fix);
    }

    void CheckSecretService() {
        const SecretServiceState state = ProbeSecretService(places_.dataFolder);
        if (state.reachable)
            Add(Verdict::Ok, "Secret Service",
                std::string("reachable; ") +
                    (state.secretStored ? "a sign-in is stored" : "no sign-in stored yet"));
        else
            Add(Verdict::Fail, "Secret Service",
                "not reachable (" + state.error + "): the sign-in would last for one run only",
                "run a Secret Service in the desktop session (GNOME Keyring, or KWallet with its "
                "Secret Service on) and start korvi in that session's D-Bus");
    }

    void CheckDataFolder() {
        const std::string& folder = places_.dataFolder;
        const FolderProbe probe = ProbeFolder(folder);
        if (probe.writable)
            Add(Verdict::Ok, "data folder", folder + " is writable");
        else if (probe.creatable)
            Add(Verdict::Ok, "data folder",
                folder + " does not exist yet; korvi makes it (mode 0700) when it first runs");
        else
            Add(Verdict::Fail, "data folder",
                folder + " is not writable (" + probe.blocker + ": " + std::strerror(probe.error) +
                    ")",
                "make " + folder + " a folder " + UserName() +
                    " can write, or set XDG_DATA_HOME to one");
    }

    void CheckServer() {
        std::string server = Setting(L"Server");
        const std::string from =
            server.empty() ? " (the default)" : " (\"Server\" in " + settingFile_ + ")";
        if (server.empty()) server = kDefaultServerBaseUrl;
        const ServerProbeResult r = ProbeServer(server, places_.serverTimeoutMs);
        if (r.fault == ServerFault::None) {
            Add(Verdict::Ok, "server",
                server + from + " answered (HTTP " + std::to_string(r.status) + ")");
            return;
        }
        std::string fix;
        switch (r.fault) {
        case ServerFault::BadAddress:
            fix = "set \"Server\" in " + settingFile_ +
                  " to the service's http:// or https:// address";
            break;
        case ServerFault::Name:
            fix = "check the address (\"Server\" in " + settingFile_ +
                  "), the network connection and DNS";
            break;
        case ServerFault::Tls:
            fix = "check this computer's clock and its CA certificates (package ca-certificates)";
            break;
        case ServerFault::NoAnswer:
            fix = "the service or the network is slow or down: try again later";
            break;
        default:
            fix = "check the network connection, a firewall or proxy, and that the service runs "
                  "at that address (\"Server\" in " +
                  settingFile_ + ")";
            break;
        }
        Add(Verdict::Fail, "server", server + from + " not reachable: " + r.reason, fix);
    }

    static std::string UserName() {
        if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
        return std::to_string(::getuid());
    }

    const DoctorPlaces& places_;
    std::function<void(const DoctorCheck&)> report_;
    std::string settingFile_;
    std::vector<Dock> docks_;
    std::vector<std::string> udevDocks_;
    std::vector<TtyUdevFacts> facts_; // of udevDocks_, once the rule is checked
    bool ruleIgnoresModem_ = false;
    std::vector<DoctorCheck> checks_;
};

} // namespace

std::vector<DoctorCheck> RunDoctorChecks(const DoctorPlaces& places,
                                         const std::function<void(const DoctorCheck&)>& report) {
    return Doctor(places, report).Run();
}

int DoctorExitCode(const std::vector<DoctorCheck>& checks) {
    for (const DoctorCheck& c : checks)
        if (c.verdict == Verdict::Fail) return 1;
    return 0;
}

} // namespace korvi
