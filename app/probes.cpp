#include "app/probes.h"

#include "mainwnd/firmware_dialog.h"
#include "mainwnd/main_window.h"
#include "shell/user_texts.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

long ResidentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Every process started by pid, and by those, from /proc/*/stat.
std::vector<int> Descendants(int pid) {
    std::vector<std::pair<int, int>> parents; // (process, its parent)
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size()) continue;
        parents.emplace_back(std::atoi(name.c_str()), std::atoi(line.c_str() + close + 4));
    }
    std::vector<int> found{pid};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == found[i]) found.push_back(process);
    found.erase(found.begin());
    return found;
}

class StartupProbe : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::printf("painted\n");
            std::fflush(stdout);
            // Memory once the loop has settled after the first paint.
            QTimer::singleShot(500, [] {
                std::printf("rss-kib: %ld\n", ResidentKib(::getpid()));
                long children = 0;
                bool engine = false;
                for (int child : Descendants(::getpid())) {
                    children += ResidentKib(child);
                    engine = engine || Command(child) == "QtWebEngineProc";
                }
                std::printf("children-rss-kib: %ld\nwebengine: %s\n", children,
                            engine ? "yes" : "no");
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return false;
    }

private:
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
                          {"TabSetting", "4-setting.png", 1000}};

// The firmware dialog with the ring's and the service's versions, the
// question, blocks going out and the end of the update: each saved once it
// is on screen, then the dialog closes. A ring in its boot loader is
// repaired without a question; its pictures have names of their own.
void FirmwareTour(MainWindow* window, const QString& folder) {
    const bool repair = window->Dock().Info().modeTag == kModeBootLoader;
    const QStringList files =
        repair ? QStringList{"11-repair.png", "", "12-repair-flashing.png", "13-repair-done.png"}
               : QStringList{"7-firmware.png", "8-firmware-confirm.png", "9-firmware-flashing.png",
                             "10-firmware-done.png"};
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
                dialog->grab().save(folder + "/5-message.png");
                dialog->done(1);
            }
        });
        ShowMessageDialog(window, QStringLiteral("未登录，请先登录！"), MSG_OK);
        // The login dialog with the service's page.
        QTimer::singleShot(4000, [folder] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->grab().save(folder + "/6-login.png");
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
    if (qEnvironmentVariableIntValue("KORVI_STARTUP_PROBE") == 1)
        window.installEventFilter(new StartupProbe(&window));
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    if (!folder.isEmpty()) ScreenshotTour(window, folder);
}

} // namespace korvi
