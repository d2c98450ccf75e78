// The desktop program left alone: the window open, signed in, a ring in the
// dock, nothing happening. Over SECONDS (default 60) after it has settled:
// its CPU time as a share of one core (goal <= 0.5 %), that of the processes
// it started, and its wake-ups per second (context switches of all its
// threads). The dock is asked about its ring once a second meanwhile; the
// bench counts the requests that reach the ring simulator.
// usage: idle_bench [SECONDS] (default 60); on xcb under Xvfb where Xvfb is
// installed, else offscreen.
#include "bench/desktop_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

bool Measure(bench::Display display, int seconds) {
    bench::DesktopSession session(display);
    if (!session.Ok()) return false;
    double idleSeconds = 0, cpu = -1, childrenCpu = 0, switches = 0, paintedMs = 0, endMs = 0;
    int requestsAtPaint = 0;
    bool engine = false;
    const bool ended = session.RunKorvi(
        "KORVI_IDLE_PROBE=" + std::to_string(seconds), [&](const std::string& line, double ms) {
            if (line.rfind("painted", 0) == 0) {
                paintedMs = ms;
                requestsAtPaint = session.RingRequests();
            }
            endMs = ms;
            bench::Field(line, "idle-seconds", idleSeconds);
            bench::Field(line, "idle-cpu-seconds", cpu);
            bench::Field(line, "idle-children-cpu-seconds", childrenCpu);
            bench::Field(line, "idle-switches", switches);
            if (line.rfind("webengine: yes", 0) == 0) engine = true;
        });
    if (!ended || cpu < 0 || idleSeconds <= 0) {
        std::fprintf(stderr, "idle (%s): the program did not report\n",
                     bench::DisplayName(display));
        return false;
    }
    const double queries = (session.RingRequests() - requestsAtPaint) / ((endMs - paintedMs) / 1e3);
    std::printf("idle (%s, %.0f s, signed in, ring in the dock): cpu %.3f s = %.2f %% of a core "
                "(goal <= 0.5 %%), children %.3f s; %.1f wake-ups/s; web engine %s; "
                "the ring took %.2f requests/s (the dock query)\n",
                bench::DisplayName(display), idleSeconds, cpu + childrenCpu,
                100.0 * (cpu + childrenCpu) / idleSeconds, childrenCpu, switches / idleSeconds,
                engine ? "running" : "not running", queries);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const bool xvfb = std::filesystem::exists("/usr/bin/Xvfb");
    return Measure(xvfb ? bench::Display::Xvfb : bench::Display::Offscreen, seconds) ? 0 : 1;
}
