// The desktop program as a person runs it, for the start-up and idle
// benchmarks: signed in against the stand-in service, a ring in the dock (the
// ring simulator at the line's pace), on the offscreen platform or on an X
// server (Xvfb) with a window manager (openbox), with a data folder of its
// own.
#pragma once

#include "tools/common/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Where korvi draws its windows.
enum class Display { Offscreen, Xvfb };

inline const char* DisplayName(Display display) {
    return display == Display::Xvfb ? "xcb under Xvfb" : "offscreen";
}

class DesktopSession {
public:
    explicit DesktopSession(Display display)
        : folder_(FreshFolder()),
          ring_({RINGSIM_PATH, "--pace", "--request-log", (folder_ / "requests").string()}),
          service_({CLOUDSIM_PATH}) {
        std::filesystem::create_directories(folder_ / "data" / "korvi");
        std::ofstream(folder_ / "data" / "korvi" / "setting.ini")
            << "[Setting]\nServer=" << service_.FirstLine() << "\nDock=" << ring_.FirstLine()
            << "\n[Clock]\nClock1=7.30.30.159\nClock2=9.0.30.224\n";
        if (display == Display::Xvfb) {
            // -displayfd prints the number of the display it found free.
            xvfb_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                         "1280x900x24", "-nolisten", "tcp"});
            if (xvfb_->FirstLine().empty()) xvfb_.reset();
        }
        if (xvfb_) {
            // A person's X session has one: it maps, minimises and stacks the
            // windows. Its start-up command says when it has taken over; it
            // is ended by its pid with the session (env execs it in place).
            windowManager_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/env", "DISPLAY=:" + xvfb_->FirstLine(),
                                         "/usr/bin/openbox", "--startup", "/bin/echo wm-ready"},
                "/dev/null");
            // It may say other things first (a menu file it lacks).
            std::string line = windowManager_->FirstLine();
            while (!line.empty() && line != "wm-ready")
                line = windowManager_->NextLine(std::chrono::seconds(20));
            if (line != "wm-ready") {
                std::fprintf(stderr, "no window manager on the X server (is openbox "
                                     "installed? scripts/install-deps)\n");
                windowManager_.reset();
            }
        }
        ok_ = !ring_.FirstLine().empty() && !service_.FirstLine().empty() &&
              (display == Display::Offscreen || (xvfb_ && windowManager_));
        environment_ = "XDG_DATA_HOME=" + (folder_ / "data").string() +
                       " XDG_STATE_HOME=" + (folder_ / "state").string() +
                       " XDG_CONFIG_HOME=" + (folder_ / "config").string() +
                       // The token in setting.ini is used when no Secret Service answers.
                       " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus" +
                       (display == Display::Xvfb
                            ? " QT_QPA_PLATFORM=xcb DISPLAY=:" + (xvfb_ ? xvfb_->FirstLine() : "")
                            : std::string(" QT_QPA_PLATFORM=offscreen"));
    }
    ~DesktopSession() { std::filesystem::remove_all(folder_); }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False when the simulators or the X server did not start.
    bool Ok() const { return ok_; }

    // How many requests the ring has taken so far.
    int RingRequests() const {
        std::ifstream log(folder_ / "requests");
        int lines = 0;
        for (std::string line; std::getline(log, line);)
            ++lines;
        return lines;
    }

    // Starts korvi with the probe variables given ("KORVI_STARTUP_PROBE=1"),
    // reads its lines as they come and gives each to onLine with the
    // milliseconds since it was started; returns when korvi has ended.
    template <typename OnLine> bool RunKorvi(const std::string& probe, OnLine onLine) const {
        // Without a Secret Service the sign-in lasts one run: korvi takes the
        // token from the file and keeps it in memory only. Signed in afresh.
        std::ofstream(folder_ / "data" / "korvi" / "session.ini")
            << "[Account]\nName=bench\nToken=korvi-test-token\nSocialType=mobile\n"
               "SocialId=10086\n";
        const std::string command =
            "exec env " + environment_ + " " + probe + " " KORVI_PATH " 2>/dev/null";
        const auto start = std::chrono::steady_clock::now();
        FILE* out = popen(command.c_str(), "r");
        if (!out) return false;
        char line[256];
        while (std::fgets(line, sizeof line, out))
            onLine(std::string(line), std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        return pclose(out) == 0;
    }

private:
    // Of this run alone: root's run and the tests' user's may follow each other.
    static std::filesystem::path FreshFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvi-desktop-bench-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }

    std::filesystem::path folder_;
    ChildProcess ring_;
    ChildProcess service_;
    std::unique_ptr<ChildProcess> xvfb_;
    // Declared after the X server: it ends first.
    std::unique_ptr<ChildProcess> windowManager_;
    std::string environment_;
    bool ok_ = false;
};

// The number after "name: " when line starts with it.
inline bool Field(const std::string& line, const char* name, double& value) {
    const std::string prefix = std::string(name) + ": ";
    if (line.rfind(prefix, 0) != 0) return false;
    value = std::atof(line.c_str() + prefix.size());
    return true;
}

} // namespace bench
