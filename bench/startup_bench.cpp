// Start-up of the desktop program, signed in with a ring in the dock, on the
// offscreen platform and on xcb under Xvfb with a window manager: time from
// process start to the main window's first paint, and the resident memory
// after start-up of the program and of the processes it started (the web
// engine's, if it runs). Then the health page is shown and the memory is read
// again, with the web engine running: five runs on each platform, medians
// printed. Once on each platform, the program then goes back to the home
// page and the memory is read three minutes later, when the hidden page has
// been let go (that run alone takes more than three minutes).
// The memory depends on the user: root runs the web engine without its
// sandbox, whose processes a normal user's engine keeps. scripts/bench, run
// as root, measures as root with --record FILE first, then as the tests'
// user with --beside FILE, which prints root's figure beside each memory
// figure that differs from it by more than 5 %.
// usage: startup_bench [--record FILE | --beside FILE] [RUNS] [offscreen|xcb]
//        (default 5 runs, both platforms)
#include "bench/desktop_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The memory figures of this run, by name ("offscreen shown"), and those of
// root's run to print beside them.
std::map<std::string, double> g_figures, g_rootFigures;

// Keeps the figure; the text to print after it: root's figure where it
// differs.
std::string Figure(const std::string& name, double mib) {
    g_figures[name] = mib;
    const auto root = g_rootFigures.find(name);
    if (root == g_rootFigures.end() || std::fabs(root->second - mib) <= 0.05 * root->second)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, " [as root: %.1f MiB]", root->second);
    return text;
}

std::map<std::string, double> ReadFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) figures[line.substr(0, tab)] = std::atof(&line[tab + 1]);
    }
    return figures;
}

void WriteFigures(const std::string& path) {
    std::ofstream out(path);
    for (const auto& [name, mib] : g_figures)
        out << name << '\t' << mib << '\n';
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What one run printed: "NAME: VALUE" lines, in the order they came.
struct Sample {
    double rssKib = -1, pssKib = -1, childrenKib = -1, childrenPssKib = -1, helpers = -1;
    bool engine = false;
    bool Complete() const { return rssKib >= 0 && childrenKib >= 0 && helpers >= 0; }
    double TotalMib() const { return (rssKib + childrenKib) / 1024; }
    // Pages shared between the processes (the engine's libraries) counted once.
    double ShareMib() const { return (pssKib + childrenPssKib) / 1024; }
};

// Reads one of the probe's memory lines, all of whose names start with prefix.
bool ReadSample(const std::string& line, const std::string& prefix, Sample& s) {
    double value = 0;
    if (bench::Field(line, (prefix + "rss-kib").c_str(), value))
        s.rssKib = value;
    else if (bench::Field(line, (prefix + "pss-kib").c_str(), value))
        s.pssKib = value;
    else if (bench::Field(line, (prefix + "children-rss-kib").c_str(), value))
        s.childrenKib = value;
    else if (bench::Field(line, (prefix + "children-pss-kib").c_str(), value))
        s.childrenPssKib = value;
    else if (bench::Field(line, (prefix + "webengine-processes").c_str(), value))
        s.helpers = value;
    else if (line.rfind(prefix + "webengine: yes", 0) == 0)
        s.engine = true;
    else
        return false;
    return true;
}

struct Run {
    bool painted = false, pageLoaded = false;
    double paintMs = 0;
    Sample start, shown, away;
};

bool RunOnce(const bench::DesktopSession& session, const char* probe, Run& r) {
    return session.RunKorvi(probe, [&](const std::string& line, double ms) {
        if (line.rfind("painted", 0) == 0) {
            r.painted = true;
            r.paintMs = ms;
        } else if (line.rfind("web-loaded: yes", 0) == 0) {
            r.pageLoaded = true;
        } else if (!ReadSample(line, "away-", r.away) && !ReadSample(line, "web-", r.shown)) {
            ReadSample(line, "", r.start);
        }
    });
}

// The goals, in MiB, of the program with all its children.
struct WebGoals {
    double shown, away;
};
WebGoals GoalsFor(bench::Display display) {
    return display == bench::Display::Xvfb ? WebGoals{300, 160} : WebGoals{260, 140};
}

const char* Met(double value, double goal) {
    return value <= goal ? "met" : "NOT met";
}

bool Measure(bench::Display display, int runs) {
    const char* name = bench::DisplayName(display);
    bench::DesktopSession session(display);
    if (!session.Ok()) {
        std::printf("startup (%s): skipped, the simulators or the display did not start\n", name);
        return display == bench::Display::Xvfb; // no X server is not a failure of korvi
    }
    std::vector<double> paintMs, rss, pss, children, webRss, webChildren, webHelpers, webShare;
    int engineAtStart = 0, engineWithPage = 0, pagesLoaded = 0;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!RunOnce(session, "KORVI_STARTUP_PROBE=web", r) || !r.painted || !r.start.Complete()) {
            std::fprintf(stderr, "startup (%s): run %d did not report its start-up\n", name, i + 1);
            return false;
        }
        paintMs.push_back(r.paintMs);
        rss.push_back(r.start.rssKib);
        pss.push_back(r.start.pssKib);
        children.push_back(r.start.childrenKib);
        engineAtStart += r.start.engine;
        pagesLoaded += r.pageLoaded;
        if (r.shown.Complete()) {
            webRss.push_back(r.shown.rssKib);
            webChildren.push_back(r.shown.childrenKib);
            webHelpers.push_back(r.shown.helpers);
            webShare.push_back(r.shown.ShareMib());
            engineWithPage += r.shown.engine;
        }
    }
    const double korvi = Median(rss) / 1024, kids = Median(children) / 1024;
    const std::string key = display == bench::Display::Xvfb ? "xcb" : "offscreen";
    std::printf("startup (%s): first paint %.0f ms after process start (goal <= 250 ms); "
                "resident memory %.1f MiB + children %.1f MiB = %.1f MiB%s (goal <= 80 MiB; "
                "its proportional share %.1f MiB); web engine running in %d of %d runs "
                "(goal: none); medians of %d runs\n",
                name, Median(paintMs), korvi, kids, korvi + kids,
                Figure(key + " start", korvi + kids).c_str(), Median(pss) / 1024, engineAtStart,
                runs, runs);
    const WebGoals goals = GoalsFor(display);
    const double webKorvi = Median(webRss) / 1024, webKids = Median(webChildren) / 1024;
    const double shown = webKorvi + webKids;
    std::printf("startup (%s) with the health page shown: resident memory %.1f MiB + children "
                "%.1f MiB = %.1f MiB%s (goal <= %.0f MiB: %s; proportional share of all %.1f "
                "MiB); %.0f web engine helper processes; web engine running in %d of %d runs, "
                "page loaded in %d\n",
                name, webKorvi, webKids, shown, Figure(key + " shown", shown).c_str(), goals.shown,
                Met(shown, goals.shown), Median(webShare), Median(webHelpers), engineWithPage, runs,
                pagesLoaded);
    std::fflush(stdout);

    Run away;
    if (!RunOnce(session, "KORVI_STARTUP_PROBE=web-away", away) || !away.pageLoaded ||
        !away.away.Complete()) {
        std::fprintf(stderr, "startup (%s): the run away from the health page did not report\n",
                     name);
        return false;
    }
    const double left = away.away.TotalMib();
    std::printf("startup (%s) three minutes after going back to the home page: resident memory "
                "%.1f MiB + children %.1f MiB = %.1f MiB%s (goal <= %.0f MiB: %s; proportional "
                "share of all %.1f MiB); %.0f web engine helper processes (%.0f with the page "
                "shown in that run, %.1f MiB)\n",
                name, away.away.rssKib / 1024, away.away.childrenKib / 1024, left,
                Figure(key + " away", left).c_str(), goals.away, Met(left, goals.away),
                away.away.ShareMib(), away.away.helpers, away.shown.helpers, away.shown.TotalMib());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string record;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--record") == 0) {
        record = argv[2];
        first = 3;
    } else if (argc > 2 && std::strcmp(argv[1], "--beside") == 0) {
        g_rootFigures = ReadFigures(argv[2]);
        first = 3;
    }
    const int runs = argc > first ? std::max(1, std::atoi(argv[first])) : 5;
    const char* only = argc > first + 1 ? argv[first + 1] : "";
    bool ok = true;
    if (std::strcmp(only, "xcb") != 0) ok = Measure(bench::Display::Offscreen, runs) && ok;
    if (std::strcmp(only, "offscreen") != 0) ok = Measure(bench::Display::Xvfb, runs) && ok;
    if (!record.empty()) WriteFigures(record);
    return ok ? 0 : 1;
}
