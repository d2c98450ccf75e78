// korvi: the desktop companion of the korvi ring.
#include "app/probes.h"
#include "app/single_instance.h"
#include "mainwnd/frame_wnd.h"
#include "shell/task_queue.h"
#include "web/web_engine.h"

#include <QApplication>
#include <QFont>

using namespace korvi;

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
    {
        CFrameWnd window;
        if (!window.Create()) return 1;
        QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        InstallProbes(window);
        window.show();
        app.exec();
    }
    // Closed without "closebtn": the worker still stops before the rest goes.
    TaskQueue::Instance().Stop();
    return 0;
}
