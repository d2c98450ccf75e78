#include "app/probes.h"

#include "mainwnd/main_window.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

namespace korvi {

namespace {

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
                std::ifstream status("/proc/self/status");
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("VmRSS:", 0) == 0)
                        std::printf("rss-kib: %s\n", line.substr(6).c_str());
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
