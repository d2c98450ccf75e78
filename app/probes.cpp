#include "app/probes.h"

#include "mainwnd/firmware_dialog.h"
#include "mainwnd/main_window.h"
#include "platform/process_scan.h"
#include "shell/user_texts.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"
#include "web/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace korvi {

namespace {

// The process's name, as /proc/PID/stat gives it (at most 15 characters).
std::string Command(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    return open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1)
                                                     : std::string();
}

// The program's share of the memory it shares with others (libraries), as
// /proc/PID/smaps_rollup gives it.
long ProportionalKib(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    return 0;
}

long ResidentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// CPU seconds a process has used, all its threads, from /proc/PID/stat.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Memory of the program and of the processes it started, and how many of
// them are the web engine's helpers; each line starts with prefix.
void PrintMemory(const char* prefix) {
    std::printf("%srss-kib: %ld\n%spss-kib: %ld\n", prefix, ResidentKib(::getpid()), prefix,
                ProportionalKib(::getpid()));
    long children = 0, childrenShare = 0;
    int helpers = 0;
    for (int child : ProcessDescendants(::getpid())) {
        children += ResidentKib(child);
        childrenShare += ProportionalKib(child);
        if (Command(child) == "QtWebEngineProc") ++helpers;
    }
    std::printf("%schildren-rss-kib: %ld\n%schildren-pss-kib: %ld\n%swebengine: %s\n"
                "%swebengine-processes: %d\n",
                prefix, children, prefix, childrenShare, prefix, helpers > 0 ? "yes" : "no", prefix,
                helpers);
    std::fflush(stdout);
}

// What the program and its children have used so far: CPU time, and context
// switches of every thread the program had (each sleep that ends is one).
struct Usage {
    double cpu = 0;
    double childrenCpu = 0;
    long switches = 0;
    std::chrono::steady_clock::time_point at;
};

Usage UsageNow() {
    Usage usage;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    usage.cpu = self.ru_utime.tv_sec + self.ru_utime.tv_usec / 1e6 + self.ru_stime.tv_sec +
                self.ru_stime.tv_usec / 1e6;
    usage.switches = self.ru_nvcsw + self.ru_nivcsw;
    for (int child : ProcessDescendants(::getpid()))
        usage.childrenCpu += CpuSeconds(child);
    usage.at = std::chrono::steady_clock::now();
    return usage;
}

// How long an idle program is given to settle after its first paint (the
// home summary, the first dock query) before it is measured.
constexpr int kIdleSettleMs = 5000;
// How long the health page may take to load.
constexpr int kWebLoadLimitMs = 20000;
// How long after going back to the home page the memory is read again: the
// hidden page has been let go by then.
constexpr int kAwayMs = 180000;

// Goes back to the home page and reports the memory kAwayMs later.
void ReportAwayFromWebPage(MainWindow* window) {
    if (auto* home = window->Form().Find<QAbstractButton>("TabHome")) home->click();
    QTimer::singleShot(kAwayMs, window, [] {
        PrintMemory("away-");
        QApplication::quit();
    });
}

// What follows the figures with the web page shown.
enum class AfterWebPage { Quit, GoAway, Stay };

// Shows the health page, then reports the memory with the web engine started;
// then quits, goes back to the home page to report it again, or leaves the
// page on screen until the window is closed.
void ReportWithWebPage(MainWindow* window, AfterWebPage after) {
    auto* view = window->Form().Find<WebView>("web_browser_health");
    auto* tab = window->Form().Find<QAbstractButton>("TabHealth");
    if (!view || !tab) {
        std::printf("web-loaded: no\n");
        QApplication::quit();
        return;
    }
    auto reported = std::make_shared<bool>(false);
    auto report = [reported, window, after](bool loaded) {
        if (*reported) return;
        *reported = true;
        std::printf("web-loaded: %s\n", loaded ? "yes" : "no");
        // The engine's processes settle a little after the page has loaded.
        QTimer::singleShot(1000, window, [window, after, loaded] {
            PrintMemory("web-");
            if (after == AfterWebPage::GoAway && loaded)
                ReportAwayFromWebPage(window);
            else if (after != AfterWebPage::Stay)
                QApplication::quit();
        });
    };
    QObject::connect(view, &WebView::loadFinished, window, report);
    QTimer::singleShot(kWebLoadLimitMs, window, [report] { report(false); });
    tab->click();
    if (!view->HasPage()) report(false); // not signed in, or no web part
}

// KORVI_STARTUP_PROBE and KORVI_IDLE_PROBE, from the first paint on.
class StartupProbe : public QObject {
public:
    StartupProbe(MainWindow* window, bool showWebPage, AfterWebPage after, int idleSeconds)
        : QObject(window), window_(window), showWebPage_(showWebPage), after_(after),
          idleSeconds_(idleSeconds) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || reported_) return false;
        reported_ = true;
        std::printf("painted\n");
        std::fflush(stdout);
        if (idleSeconds_ > 0) {
            QTimer::singleShot(kIdleSettleMs, this, [this] { MeasureIdle(); });
            return false;
        }
        // Memory once the loop has settled after the first paint.
        QTimer::singleShot(500, this, [this] {
            PrintMemory("");
            if (showWebPage_)
                ReportWithWebPage(window_, after_);
            else
                QApplication::quit();
        });
        return false;
    }

private:
    void MeasureIdle() {
        const Usage start = UsageNow();
        QTimer::singleShot(idleSeconds_ * 1000, this, [start] {
            const Usage end = UsageNow();
            std::printf("idle-seconds: %.2f\nidle-cpu-seconds: %.3f\n"
                        "idle-children-cpu-seconds: %.3f\nidle-switches: %ld\n",
                        std::chrono::duration<double>(end.at - start.at).count(),
                        end.cpu - start.cpu, end.childrenCpu - start.childrenCpu,
                        end.switches - start.switches);
            PrintMemory("");
            QApplication::quit();
        });
    }

    MainWindow* window_;
    bool showWebPage_;
    AfterWebPage after_;
    int idleSeconds_;
    bool reported_ = false;
};

struct TourStep {
    const char* tab;
    const char* file;
    int waitMs; // for the page to load
};
const TourStep kTour[] = {{"TabHome", "1-home.png", 2500},
                          {"TabHealth", "2-health.png", 4000},
                          {"TabCommunity", "3-community.png", 4000},
                          {"TabSetting", "4-setting.png", 1000},
                          {"TabHistory", "5-history.png", 1500}};

// The firmware dialog with the ring's and the service's versions, the
// question, blocks going out and the end of the update: each saved once it
// is on screen, then the dialog closes. A ring in its boot loader is
// repaired without a question; its pictures have names of their own.
void FirmwareTour(MainWindow* window, const QString& folder) {
    const bool repair = window->Dock().Info().modeTag == kModeBootLoader;
    const QStringList files =
        repair ? QStringList{"12-repair.png", "", "13-repair-flashing.png", "14-repair-done.png"}
               : QStringList{"8-firmware.png", "9-firmware-confirm.png", "10-firmware-flashing.png",
                             "11-firmware-done.png"};
    auto* timer = new QTimer(window);
    auto stage = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, stage, folder, files, repair] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* firmware = qobject_cast<FirmwareDialog*>(modal);
        auto save = [&folder](QWidget* what, const QString& file) {
            what->grab().save(folder + "/" + file);
        };
        switch (*stage) {
        case 0:
            if (!firmware ||
                firmware->StatusText() == QString::fromStdWString(Text(TextId::FirmwareChecking)))
                return;
            break;
        case 1: // the labels have been laid out anew
            save(firmware, files[0]);
            if (auto* update = firmware->Form().Find<QAbstractButton>("btn_fw_update"))
                update->click();
            if (repair) ++*stage; // nothing is asked
            break;
        case 2: // the question, over the dialog
            if (!modal || firmware) return;
            save(modal, files[1]);
            if (auto buttons = modal->findChildren<QAbstractButton*>("closebtn");
                !buttons.isEmpty())
                buttons.last()->click();
            break;
        case 3: {
            auto* bar = firmware ? firmware->Form().Find<QProgressBar>("fw_progress") : nullptr;
            if (!firmware || !firmware->Flashing() || !bar || bar->value() < 40) return;
            save(firmware, files[2]);
            break;
        }
        default:
            if (!firmware || firmware->Busy()) return;
            save(firmware, files[3]);
            timer->stop();
            timer->deleteLater();
            firmware->done(kClosedByCloseButton);
            return;
        }
        ++*stage;
    });
    timer->start(20);
    if (auto* button = window->Form().Find<QAbstractButton>("btn_firmware")) button->click();
}

// Only the firmware dialog, once the ring in the dock has answered.
void FirmwareOnlyTour(MainWindow* window, const QString& folder) {
    auto* wait = new QTimer(window);
    QObject::connect(wait, &QTimer::timeout, [window, wait, folder] {
        if (window->Dock().Info().modeTag == 0) return;
        wait->stop();
        wait->deleteLater();
        FirmwareTour(window, folder);
        QApplication::quit();
    });
    wait->start(100);
}

// One page after the other: click its tab, wait, save the window.
void TourFrom(MainWindow* window, const QString& folder, size_t step) {
    if (step == std::size(kTour)) {
        QTimer::singleShot(500, [folder] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->grab().save(folder + "/6-message.png");
                dialog->done(1);
            }
        });
        ShowMessageDialog(window, QString::fromStdWString(Text(TextId::NotSignedIn)), MSG_OK);
        // The login dialog with the service's page.
        QTimer::singleShot(4000, [folder] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->grab().save(folder + "/7-login.png");
                dialog->done(0);
            }
        });
        LoginDialog login(window, window->AppSettings().serverBaseUrl);
        login.RunModal();
        FirmwareTour(window, folder);
        QApplication::quit();
        return;
    }
    if (auto* tab = window->Form().Find<QAbstractButton>(kTour[step].tab)) tab->click();
    QTimer::singleShot(kTour[step].waitMs, window, [window, folder, step] {
        window->grab().save(folder + "/" + kTour[step].file);
        TourFrom(window, folder, step + 1);
    });
}

void ScreenshotTour(MainWindow& window, const QString& folder) {
    QDir().mkpath(folder);
    // KORVI_SCREENSHOT_TOUR=firmware: the firmware dialog alone (a ring to
    // repair is pictured so).
    if (qEnvironmentVariable("KORVI_SCREENSHOT_TOUR") == QLatin1String("firmware")) {
        QTimer::singleShot(0, &window, [&window, folder] { FirmwareOnlyTour(&window, folder); });
        return;
    }
    QTimer::singleShot(0, &window, [&window, folder] { TourFrom(&window, folder, 0); });
}

} // namespace

void InstallProbes(MainWindow& window) {
    const QString startup = qEnvironmentVariable("KORVI_STARTUP_PROBE");
    const int idleSeconds = qEnvironmentVariableIntValue("KORVI_IDLE_PROBE");
    const AfterWebPage after = startup == QLatin1String("web-away")   ? AfterWebPage::GoAway
                               : startup == QLatin1String("web-stay") ? AfterWebPage::Stay
                                                                      : AfterWebPage::Quit;
    const bool web = after != AfterWebPage::Quit || startup == QLatin1String("web");
    if (startup == QLatin1String("1") || web || idleSeconds > 0)
        window.installEventFilter(new StartupProbe(&window, web, after, idleSeconds));
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    if (!folder.isEmpty()) ScreenshotTour(window, folder);
}

} // namespace korvi
