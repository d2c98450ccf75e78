// korvi: the desktop companion of the korvi ring.
#include "app/single_instance.h"
#include "mainwnd/frame_wnd.h"
#include "shell/task_queue.h"
#include "web/web_engine.h"

#include <QApplication>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

using namespace korvi;

namespace {

// The start-up benchmark's probe (KORVI_STARTUP_PROBE=1): reports the first
// paint of the main window and the resident memory, then ends the program.
class StartupProbe : public QObject {
public:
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

} // namespace

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName("korvi");
    // The texts are Chinese: a CJK font where the system default has none.
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "Noto Sans CJK SC"});
    QApplication::setFont(font);

    // A second start brings the running window to the front and ends.
    SingleInstance instance("korvi");
    if (!instance.Acquire()) return 0;

    // The worker runs before the window exists.
    TaskQueue::Instance().Start();
    int result = 0;
    {
        CFrameWnd window;
        if (!window.Create()) return 1;
        QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        StartupProbe probe;
        if (qEnvironmentVariableIntValue("KORVI_STARTUP_PROBE") == 1)
            window.installEventFilter(&probe);
        window.show();
        result = app.exec();
    }
    // Closed without "closebtn": the worker still stops before the rest goes.
    TaskQueue::Instance().Stop();
    (void)result;
    return 0;
}
