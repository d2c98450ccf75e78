// What the window tests share: a data folder of their own, a main window with
// its own worker, the simulators around it, and ways to look at and press
// controls as a user would.
#pragma once

#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "mainwnd/main_window.h"
#include "shell/log_file.h"
#include "shell/task_queue.h"
#include "watchdog_environment.h"
#include "web/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace window_test {

using namespace korvi;
namespace fs = std::filesystem;

// A fresh data folder with the given setting.ini and session.ini lines.
class DataFolder {
public:
    DataFolder() : xdg_("XDG_DATA_HOME", dir_.Path().c_str()) { fs::create_directories(Folder()); }
    std::string Folder() const { return dir_.Path() + "/korvi/"; }
    void Settings(const std::string& text) { std::ofstream(Folder() + "setting.ini") << text; }
    void SignIn() {
        std::ofstream(Folder() + "session.ini") << "[Account]\nName=tester\nToken=korvi-test-"
                                                   "token\nSocialType=mobile\nSocialId=10086\n";
    }

private:
    TempDir dir_;
    ScopedEnv xdg_;
};

// A main window with a background worker of its own, as the program runs it.
struct Window {
    Window() { worker.Start(); }
    MainWindow* operator->() { return &window; }
    operator MainWindow&() { return window; }
    TaskQueue worker;
    MainWindow window{worker};
};

inline QString Text(MainWindow& w, const char* name) {
    auto* label = w.Form().Find<QLabel>(name);
    return label ? label->text() : QStringLiteral("<missing>");
}
inline bool Visible(MainWindow& w, const char* name) {
    QWidget* control = w.Form().Find(name);
    return control && control->isVisibleTo(&w);
}
inline void Click(MainWindow& w, const char* name) {
    QTest::mouseClick(w.Form().Find<QAbstractButton>(name), Qt::LeftButton);
}
inline QString ButtonText(MainWindow& w, const char* name) {
    return w.Form().Find<QAbstractButton>(name)->text();
}
// The user picks an item of a combo, as with the mouse: the combo has the
// keyboard focus and reports the choice.
inline bool Pick(MainWindow& w, const char* name, const QString& text) {
    auto* combo = w.Form().Find<QComboBox>(name);
    const int index = combo ? combo->findText(text) : -1;
    if (index < 0) return false;
    w.activateWindow();
    combo->setFocus();
    if (!QTest::qWaitFor([combo] { return combo->hasFocus(); }, 5000)) return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
}

// A signed-out main window on the stand-in service (options: cloudsim's).
struct SignedOutWindow {
    explicit SignedOutWindow(std::vector<std::string> serviceOptions = {})
        : cloud(std::move(serviceOptions)) {
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
    }
    bool Open() {
        if (!window->Create()) return false;
        window->show();
        return true;
    }
    CloudSim cloud;
    DataFolder data;
    Window window;
};

// The session cloudsim's login page hands over.
inline LoginInfo TestLogin() {
    LoginInfo info;
    info.userName = L"测试用户";
    info.authToken = kTestToken;
    info.socialType = "mobile";
    info.socialId = "10086";
    return info;
}

// A signed-in main window on the stand-in service.
struct SignedInWindow {
    explicit SignedInWindow(std::vector<std::string> serviceOptions = {})
        : cloud(std::move(serviceOptions)) {
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
    }
    bool Open() {
        if (!window->Create()) return false;
        window->show();
        return true;
    }
    CloudSim cloud;
    DataFolder data;
    Window window;
};

// A signed-in window with a simulated ring in its dock and the stand-in service.
struct DockedWindow {
    explicit DockedWindow(std::vector<std::string> ringOptions,
                          std::vector<std::string> serviceOptions = {},
                          const std::string& moreSettings = "")
        : ring(std::move(ringOptions)), cloud(std::move(serviceOptions)) {
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nServer=" + cloud.Url() + "\n" +
                      moreSettings);
        data.SignIn();
    }
    bool Open() {
        window = std::make_unique<Window>();
        if (!window->window.Create()) return false;
        window->window.show();
        return true;
    }
    MainWindow& w() { return window->window; }

    RingSim ring;
    CloudSim cloud;
    DataFolder data;
    std::unique_ptr<Window> window;
};

inline std::vector<std::string> LogMessages() {
    std::vector<std::string> lines;
    std::ifstream in(LogFilePathFor(ExecutablePath()));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(" : ");
        if (at != std::string::npos) {
            std::string text = line.substr(at + 3);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            lines.push_back(text);
        }
    }
    return lines;
}

// Acts on the next modal dialog once it is up; the test meanwhile waits in
// the code that opened it.
inline void OnNextModal(std::function<void(QDialog*)> act) {
    // A modal already up when this is asked (the dialog whose question is
    // awaited) is not the next one, however long the question takes.
    const QPointer<QWidget> current = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, current] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || (current && dialog == current.data())) return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Types phone (when given) into the service's login page and presses its
// button, again and again until the dialog has gone: the page may still be
// loading at first.
inline void SubmitLoginPage(QDialog* dialog, const QString& phone = {}) {
    QPointer<QDialog> open(dialog);
    // The dialog's own: it goes with the dialog, however soon the test ends.
    auto* timer = new QTimer(dialog);
    timer->setInterval(200);
    const QString fill = phone.isEmpty() ? QString()
                                         : "var f = document.getElementById('login'); if (f) "
                                           "f.phone.value = '" +
                                               phone + "';";
    QObject::connect(timer, &QTimer::timeout, [open, timer, fill] {
        if (!open || !open->isVisible()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (auto* view = open->findChild<WebView*>("web_browser"))
            view->RunJavaScript(fill +
                                "var b = document.getElementById('submit'); if (b) b.click();");
    });
    timer->start();
}

// Waits until every task queued on the window's worker so far has run and
// what they reported has reached the window, and again for the work that
// brought (a reply stored, then read, then acted on), rounds times over.
inline bool Settle(Window& window, int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        Event done;
        window.worker.AddFunction([&done] { done.Set(); });
        if (!QTest::qWaitFor([&done] { return done.IsSet(); }, 30000)) return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// The text a combo shows.
inline QString Current(MainWindow& w, const char* combo) {
    auto* box = w.Form().Find<QComboBox>(combo);
    return box ? box->currentText() : QStringLiteral("<missing>");
}

// Runs the event loop until done() holds or timeoutMs passed; whether it
// held. Unlike QTest::qWaitFor it never sleeps between events, so work that
// hops between a thread and the window thousands of times runs at full speed.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Picks a file in a file chooser and presses its accept button, as a user
// typing the path would. The chooser leaves its name field alone while that
// field has the focus, so the path goes into the field itself.
inline void ChooseFile(QDialog* chooser, const QString& path) {
    if (auto* files = qobject_cast<QFileDialog*>(chooser)) files->selectFile(path);
    if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
    chooser->accept();
}

// The text of a message dialog.
inline QString MessageText(QDialog* dialog) {
    auto* text = dialog->findChild<QLabel*>("text");
    return text ? text->text() : QString();
}

// Answers the next message dialog with its confirm button and keeps its text.
inline std::shared_ptr<QString> ConfirmNextMessage() {
    auto text = std::make_shared<QString>();
    OnNextModal([text](QDialog* dialog) {
        *text = MessageText(dialog);
        dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
    });
    return text;
}

} // namespace window_test
