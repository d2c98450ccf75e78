// What the profile's window tests share: signing in on the service's own
// login page, and reading what reached the stand-in service and setting.ini.
#pragma once

#include "platform/ini_file.h"
#include "window_fixture.h"

#include <QUrlQuery>

#include <ctime>
#include <string>
#include <vector>

namespace window_test {

// The phone number cloudsim's login form holds for its first account.
inline constexpr const char* kFirstPhone = "13800000000";

inline int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Signs in on the login page as the account of that phone number.
inline bool SignInOnThePage(MainWindow& w, const char* phone) {
    OnNextModal([phone = QString(phone)](QDialog* login) { SubmitLoginPage(login, phone); });
    Click(w, "btn_login"); // runs the dialog until the page has signed in
    return w.IsLoggedIn();
}

// The targets of the requests on path, in the order they came in.
inline std::vector<std::string> Targets(const CloudSim& cloud, const std::string& path) {
    std::vector<std::string> targets;
    const std::string log = cloud.WholeRequests();
    const std::string mark = "=== GET " + path;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        targets.push_back(log.substr(at + 8, log.find('\n', at) - at - 8));
    return targets;
}

inline QString Param(const std::string& target, const char* name) {
    const QUrl url(QString::fromStdString(target));
    const QUrlQuery query(url);
    return query.hasQueryItem(name) ? query.queryItemValue(name) : QStringLiteral("<none>");
}

// setting.ini's [User] key.
inline std::wstring Ini(const DataFolder& data, const wchar_t* key) {
    return ReadIniValue(data.Folder() + "setting.ini", L"User", key, L"<none>");
}

} // namespace window_test
