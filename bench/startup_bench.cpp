// Start-up of the desktop program, signed in with a ring in the dock, on the
// offscreen platform and on xcb under Xvfb: time from process start to the
// main window's first paint, and the resident memory after start-up of the
// program and of the processes it started (the web engine's, if it runs).
// Then the health page is shown and the memory is read again, with the web
// engine running. Five runs on each platform; prints the medians.
// usage: startup_bench [RUNS] (default 5)
#include "bench/desktop_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> paintMs, rssKib, pssKib, childrenKib, webRssKib, webChildrenKib;
    int engineAtStart = 0, engineWithPage = 0, pagesLoaded = 0, runs = 0;
};

bool Measure(bench::Display display, int runs) {
    bench::DesktopSession session(display);
    if (!session.Ok()) {
        std::printf("startup (%s): skipped, the simulators or the display did not start\n",
                    bench::DisplayName(display));
        return display == bench::Display::Xvfb; // no X server is not a failure of korvi
    }
    Figures f;
    for (int run = 0; run < runs; ++run) {
        bool painted = false;
        const bool ended =
            session.RunKorvi("KORVI_STARTUP_PROBE=web", [&](const std::string& line, double ms) {
                double value = 0;
                if (line.rfind("painted", 0) == 0) {
                    painted = true;
                    f.paintMs.push_back(ms);
                } else if (bench::Field(line, "rss-kib", value)) {
                    f.rssKib.push_back(value);
                } else if (bench::Field(line, "pss-kib", value)) {
                    f.pssKib.push_back(value);
                } else if (bench::Field(line, "children-rss-kib", value)) {
                    f.childrenKib.push_back(value);
                } else if (line.rfind("webengine: yes", 0) == 0) {
                    ++f.engineAtStart;
                } else if (line.rfind("web-loaded: yes", 0) == 0) {
                    ++f.pagesLoaded;
                } else if (bench::Field(line, "web-rss-kib", value)) {
                    f.webRssKib.push_back(value);
                } else if (bench::Field(line, "web-children-rss-kib", value)) {
                    f.webChildrenKib.push_back(value);
                } else if (line.rfind("web-webengine: yes", 0) == 0) {
                    ++f.engineWithPage;
                }
            });
        if (!ended || !painted) {
            std::fprintf(stderr, "startup (%s): run %d did not report its start-up\n",
                         bench::DisplayName(display), run + 1);
            return false;
        }
        ++f.runs;
    }
    const double paint = Median(f.paintMs);
    const double korvi = Median(f.rssKib) / 1024, children = Median(f.childrenKib) / 1024;
    std::printf("startup (%s): first paint %.0f ms after process start (goal <= 250 ms); "
                "resident memory %.1f MiB + children %.1f MiB = %.1f MiB (goal <= 80 MiB; "
                "its proportional share %.1f MiB); web engine running in %d of %d runs "
                "(goal: none); medians of %d runs\n",
                bench::DisplayName(display), paint, korvi, children, korvi + children,
                Median(f.pssKib) / 1024, f.engineAtStart, f.runs, f.runs);
    const double webKorvi = Median(f.webRssKib) / 1024,
                 webChildren = Median(f.webChildrenKib) / 1024;
    std::printf("startup (%s) with the health page shown: resident memory %.1f MiB + children "
                "%.1f MiB = %.1f MiB; web engine running in %d of %d runs, page loaded in %d\n",
                bench::DisplayName(display), webKorvi, webChildren, webKorvi + webChildren,
                f.engineWithPage, f.runs, f.pagesLoaded);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bool ok = Measure(bench::Display::Offscreen, runs);
    ok = Measure(bench::Display::Xvfb, runs) && ok;
    return ok ? 0 : 1;
}
