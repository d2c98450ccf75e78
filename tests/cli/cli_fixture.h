// What the korvi-cli tests against the simulators share: a data folder that
// names the stand-in service and the ring's port (and a session), and
// korvi-cli run as a child without a Secret Service.
#pragma once

#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// setting.ini with the service, the dock and two alarms; session.ini with a
// plain token (read as it is when no Secret Service answers) when signed in.
inline void ConfigureCli(const std::string& folder, const std::string& server,
                         const std::string& dock, bool signedIn = true) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "setting.ini") << "[Setting]\nServer=" << server << "\nDock=" << dock
                                          << "\n[Clock]\nClock1=7.30.30.159\nClock2=21.5.30.224\n";
    if (signedIn)
        std::ofstream(folder + "session.ini") << "[Account]\nName=tester\nToken=" << kTestToken
                                              << "\nSocialType=mobile\nSocialId=10086\n";
}

// korvi-cli with the arguments, with no session bus: the plain token of
// session.ini is used.
inline ProcessResult RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), KORVI_CLI_PATH);
    return RunProcess(std::move(args), {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
}
