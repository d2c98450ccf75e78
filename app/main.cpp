// korvi: the desktop companion of the korvi ring.
#include "app/command_line.h"
#include "app/probes.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "mainwnd/main_window.h"
#include "platform/standard_fds.h"
#include "platform/unicode.h"
#include "shell/settings.h"
#include "shell/task_queue.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "ui/translations.h"
#include "web/engine_messages.h"
#include "web/web_engine.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace korvi;

namespace {

// The window while its event loop runs, for an end that does not return
// from the loop.
MainWindow* g_window = nullptr;

// The window's run, from the QApplication's start to its end.
int RunWindow(int& argc, char** argv) {
    // The engine ends with the QApplication, saying so as it goes.
    std::optional<EngineSpeaks> ending;
    QApplication app(argc, argv);
    QApplication::setApplicationName("korvi");
    // Docks and task bars match the window to its desktop entry by this id.
    QGuiApplication::setDesktopFileName("org.korvi.Korvi");
    // The user's language: setting.ini's choice, else the desktop's locale.
    const Language language = ChooseLanguage(ReadLanguageSetting());
    SetProgramLanguage(language);
    if (!InstallTranslations(language))
        std::fprintf(stderr, "korvi: the English texts could not be loaded\n");
    // Chinese texts (the layouts' own, and what the service sends in either
    // language) need a CJK font where the system default has none.
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "Noto Sans CJK SC"});
    QApplication::setFont(font);

    // From here a termination request ends korvi the orderly way. It is
    // looked at once the event loop runs: a request that came while the
    // program started closes the window as soon as it is there. Installed
    // before the instance listens, so a request is never met by the
    // default action (an end without the shutdown) however early it comes.
    MainWindow* running = nullptr;
    TerminationSignals termination([&running] {
        if (running) running->close();
        QApplication::quit();
    });

    // A second start brings the running window to the front and ends.
    SingleInstance instance("korvi");
    switch (instance.Acquire()) {
    case SingleInstance::Start::Raised:
        return 0;
    case SingleInstance::Start::Blocked:
        std::fprintf(stderr, "korvi: %s\n",
                     WideToUtf8(Text(TextId::AnotherKorviNotAnswering)).c_str());
        return 1;
    default:
        break;
    }

    // The worker runs before the window exists and stops before it goes.
    TaskQueue worker;
    worker.Start();
    {
        MainWindow window(worker);
        running = &window;
        if (!window.Create()) return 1;
        QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        InstallProbes(window);
        window.show();
        // The display going away (the X server ending without a termination
        // request first) makes Qt's platform end the process with exit()
        // from inside the loop: the same orderly end as a close runs then,
        // before the log's last line.
        g_window = &window;
        std::atexit([] {
            if (!g_window) return;
            g_window->Shutdown();
            EndWebEngineProcesses();
        });
        app.exec();
        // A start from now on waits for this one's end instead of asking
        // the closing window to come to the front.
        instance.StopListening();
        // However the loop ended: the sync, the worker and the settings are
        // finished before the window's state goes.
        window.Shutdown();
        g_window = nullptr;
        running = nullptr;
    }
    ending.emplace();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    if (const std::optional<int> status = RunTextOption(argc, argv)) return *status;
    PrepareWebEngine();
    const int status = RunWindow(argc, argv);
    // Nothing of the engine outlives the program.
    EndWebEngineProcesses();
    return status;
}
