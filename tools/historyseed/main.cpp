// historyseed: records made-up days in the history of a data folder, as a
// ring worn for weeks would have left them, for pictures and by-hand tries
// of the History page. Every seventh day has no summary.
#include "sync/history_table.h"
#include "sync/summary_history.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace korvi;

namespace {

void SetRow(DaySummary& day, int type, const char* title, double number, const char* unit) {
    const std::string value = FormatFigure(number);
    day.rows[type - 1] = {true, title, value, unit, ReadSummaryNumber(type, value, unit)};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fputs("usage: historyseed DATA-FOLDER SOCIAL-TYPE SOCIAL-ID [DAYS]\n"
                   "  records DAYS (default 30) days ending yesterday for the account\n",
                   stderr);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    const HistoryAccount account{argv[2], argv[3]};
    const int days = argc == 5 ? std::atoi(argv[4]) : 30;
    SummaryHistory history;
    if (!history.Open(folder)) {
        std::fprintf(stderr, "historyseed: %s\n", history.Error().c_str());
        return 1;
    }
    const std::string today = LocalDay(std::time(nullptr));
    unsigned state = 20270104;
    auto next = [&state](int spread) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(spread));
    };
    for (int back = days; back >= 1; --back) {
        if (back % 7 == 3) continue; // a day the ring stayed in its dock
        DaySummary day;
        day.day = DayBefore(today, back);
        day.time = "21:" + std::to_string(10 + next(50)) + ":00";
        SetRow(day, kRowSteps, "步数", 5000 + next(7000), "步");
        SetRow(day, kRowWater, "水份", 55 + next(10), "%");
        SetRow(day, kRowHeart, "心率", 62 + next(16), "bpm");
        SetRow(day, kRowSleep, "睡眠", 6 + next(5) * 0.5, "小时");
        day.rows[kRowMood - 1] = {true, "情绪", next(2) ? "平静" : "开心", "", std::nullopt};
        day.tip = "今天走得不错，继续保持！";
        if (history.Record(account, day) == RecordResult::Failed) {
            std::fprintf(stderr, "historyseed: %s\n", history.Error().c_str());
            return 1;
        }
    }
    return 0;
}
