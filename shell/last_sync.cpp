/*
 * Keeps one record of how the last sync ended and words it for display. MakeLastSync builds the
 * record from the final status, SaveLastSync and LoadLastSync carry it through the folder's
 * setting file, and LastSyncText phrases it relative to a given moment. Each save replaces the
 * earlier record, and a stored end time that cannot be used makes the whole record load as none.
 */
#include "shell/last_sync.h"

#include "platform/ini_file.h"
#include "shell/paths.h"
#include "shell/user_texts.h"

#include <cstdlib>
#include <cwchar>

namespace korvi {

namespace {

constexpr const wchar_t* kSection = L"Sync";

std::string SettingFile(const std::string& folder) {
    return (folder.empty() ? DataPath() : folder) + "setting.ini";
}

// These words are the stored form, and ParseOutcome compares against them too; after a change
// here, records written with the old word load as None.
const wchar_t* OutcomeName(LastSyncOutcome outcome) {
    switch (outcome) {
    case LastSyncOutcome::Succeeded:
        return L"ok";
    case LastSyncOutcome::Failed:
        return L"failed";
    case LastSyncOutcome::Cancelled:
        return L"cancelled";
    case LastSyncOutcome::None:
        break;
    }
    return L"";
}

// None is not tried, because its name is empty: a missing or unknown word falls through to it.
LastSyncOutcome ParseOutcome(const std::wstring& name) {
    for (LastSyncOutcome outcome :
         {LastSyncOutcome::Succeeded, LastSyncOutcome::Failed, LastSyncOutcome::Cancelled})
        if (name == OutcomeName(outcome)) return outcome;
    return LastSyncOutcome::None;
}

std::wstring TwoDigits(int n) {
    wchar_t buffer[8];
    std::swprintf(buffer, std::size(buffer), L"%02d", n);
    return buffer;
}

// The day of t, as a number of days that neighbours compare by one.
long DayNumber(const std::tm& t) {
    // Noon of that day in UTC terms: no daylight-saving hour moves it.
    std::tm noon{};
    noon.tm_year = t.tm_year;
    noon.tm_mon = t.tm_mon;
    noon.tm_mday = t.tm_mday;
    noon.tm_hour = 12;
    // timegm reads the fields as UTC, where each day has 86400 seconds, and the division drops the
    // half day. 1 January 2024 gives 19723 and the day before 19722, so the difference is right
    // across a year's end too.
    return static_cast<long>(timegm(&noon) / 86400);
}

std::wstring WhenText(std::time_t at, std::time_t now) {
    std::tm when{}, today{};
    localtime_r(&at, &when);
    localtime_r(&now, &today);
    const std::wstring clock = TwoDigits(when.tm_hour) + L":" + TwoDigits(when.tm_min);
    // Calendar days, not spans of 24 hours: a sync that ended at 23:50 counts as yesterday at
    // 00:10.
    const long days = DayNumber(today) - DayNumber(when);
    if (days == 0) return FormatText(TextId::LastSyncToday, {clock});
    if (days == 1) return FormatText(TextId::LastSyncYesterday, {clock});
    const std::wstring month = std::to_wstring(when.tm_mon + 1);
    const std::wstring day = std::to_wstring(when.tm_mday);
    // An end later than today gives a negative day count and is shown as a date as well.
    if (when.tm_year == today.tm_year) return FormatText(TextId::LastSyncDate, {month, day, clock});
    return FormatText(TextId::LastSyncDateOfYear,
                      {std::to_wstring(when.tm_year + 1900), month, day, clock});
}

} // namespace

LastSync MakeLastSync(LastSyncOutcome outcome, int64_t endedAt, const std::wstring& lastStatus) {
    LastSync last;
    last.outcome = outcome;
    last.endedAt = endedAt;
    if (outcome != LastSyncOutcome::Failed) return last;
    std::wstring reason = lastStatus;
    const std::wstring dots = L" ...";
    // The size test comes first because the subtraction would wrap for a shorter text. "Uploading
    // ..." becomes "Uploading"; only one such ending is removed.
    if (reason.size() >= dots.size() &&
        reason.compare(reason.size() - dots.size(), dots.size(), dots) == 0)
        reason.resize(reason.size() - dots.size());
    // One line in the status bar.
    for (wchar_t& c : reason)
        if (c == L'\n' || c == L'\r') c = L' ';
    last.reason = reason;
    return last;
}

bool SaveLastSync(const LastSync& last, const std::string& folder) {
    return UpdateIniFile(SettingFile(folder), [&last](IniFile& ini) {
        ini.Set(kSection, L"LastEnd", std::to_wstring(last.endedAt));
        ini.Set(kSection, L"LastOutcome", OutcomeName(last.outcome));
        // Written for every outcome, so that a success puts its empty reason over the text of an
        // earlier failure.
        ini.Set(kSection, L"LastReason", last.reason);
    });
}

LastSync LoadLastSync(const std::string& folder) {
    IniFile ini;
    ini.Load(SettingFile(folder));
    LastSync last;
    last.outcome = ParseOutcome(ini.Get(kSection, L"LastOutcome", L""));
    const std::wstring end = ini.Get(kSection, L"LastEnd", L"");
    wchar_t* rest = nullptr;
    last.endedAt = std::wcstoll(end.c_str(), &rest, 10);
    // The empty text needs its own test, since wcstoll then leaves rest at the terminator just as
    // after a full number. "12x" stops at the x and is refused.
    if (end.empty() || *rest != L'\0' || last.endedAt <= 0) return LastSync{};
    if (last.outcome == LastSyncOutcome::Failed)
        last.reason = ini.Get(kSection, L"LastReason", L"");
    return last;
}

std::wstring LastSyncText(const LastSync& last, std::time_t now) {
    // Returns before WhenText, which would otherwise format the default end time 0 as a real date.
    if (last.outcome == LastSyncOutcome::None) return {};
    const std::wstring when = WhenText(static_cast<std::time_t>(last.endedAt), now);
    switch (last.outcome) {
    case LastSyncOutcome::Succeeded:
        return FormatText(TextId::LastSyncSucceeded, {when});
    case LastSyncOutcome::Failed:
        return FormatText(TextId::LastSyncFailed, {when, last.reason});
    case LastSyncOutcome::Cancelled:
        return FormatText(TextId::LastSyncCancelled, {when});
    case LastSyncOutcome::None:
        break;
    }
    return {};
}

} // namespace korvi
