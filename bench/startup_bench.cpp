// Start-up of the desktop program on the offscreen platform: time from
// process start to the main window's first paint, and the resident memory
// after start-up, the program's and that of the processes it started (the
// web engine's, if it runs). Five runs on a fresh data folder; prints the
// median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main() {
    namespace fs = std::filesystem;
    const fs::path data = fs::temp_directory_path() / "korvi-startup-bench";
    std::vector<double> times;
    std::vector<long> rss;
    std::vector<long> childRss;
    int engineRuns = 0;
    for (int run = 0; run < 5; ++run) {
        fs::remove_all(data);
        fs::create_directories(data);
        const std::string command = "XDG_DATA_HOME=" + data.string() +
                                    " QT_QPA_PLATFORM=offscreen KORVI_STARTUP_PROBE=1 " KORVI_PATH
                                    " 2>/dev/null";
        auto start = std::chrono::steady_clock::now();
        FILE* out = popen(command.c_str(), "r");
        if (!out) return 1;
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            std::string text = line;
            if (text.rfind("painted", 0) == 0)
                times.push_back(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
            else if (text.rfind("rss-kib:", 0) == 0)
                rss.push_back(std::atol(text.c_str() + 8));
            else if (text.rfind("children-rss-kib:", 0) == 0)
                childRss.push_back(std::atol(text.c_str() + 17));
            else if (text.rfind("webengine: yes", 0) == 0)
                ++engineRuns;
        }
        pclose(out);
    }
    fs::remove_all(data);
    if (times.empty() || rss.empty() || childRss.empty()) {
        std::fprintf(stderr, "the program did not report its start-up\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::sort(rss.begin(), rss.end());
    std::sort(childRss.begin(), childRss.end());
    std::printf("startup: first paint %.0f ms after process start, resident memory %.1f MiB, "
                "its child processes %.1f MiB (median of %zu runs); web engine running in "
                "%d of %zu runs\n",
                times[times.size() / 2], rss[rss.size() / 2] / 1024.0,
                childRss[childRss.size() / 2] / 1024.0, times.size(), engineRuns, childRss.size());
    return 0;
}
