// The main window on the offscreen platform, against the ring simulator and
// the stand-in service.
#include "app/single_instance.h"
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "mainwnd/frame_wnd.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/task_queue.h"
#include "shell/text.h"
#include "ui/message_dialog.h"
#include "web/html_dialog.h"
#include "web/web_engine.h"
#include "web/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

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

QString Text(CFrameWnd& w, const char* name) {
    auto* label = w.Form().Find<QLabel>(name);
    return label ? label->text() : QStringLiteral("<missing>");
}
bool Visible(CFrameWnd& w, const char* name) {
    QWidget* control = w.Form().Find(name);
    return control && control->isVisibleTo(&w);
}
void Click(CFrameWnd& w, const char* name) {
    QTest::mouseClick(w.Form().Find<QAbstractButton>(name), Qt::LeftButton);
}

// A signed-in main window on the stand-in service.
struct SignedInWindow {
    explicit SignedInWindow(std::vector<std::string> serviceOptions = {})
        : cloud(std::move(serviceOptions)) {
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
    }
    bool Open() {
        if (!window.Create()) return false;
        window.show();
        return true;
    }
    CloudSim cloud;
    DataFolder data;
    CFrameWnd window;
};

std::vector<std::string> LogMessages() {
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

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No keyring here: the plain token of session.ini is the session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        CSTLogFile::GetInstance();
    }
    void init() { QVERIFY(TaskQueue::Instance().Start()); }
    void cleanup() { TaskQueue::Instance().Stop(); }

    void startsWithAnEmptyDataFolder() {
        DataFolder data;
        std::ofstream(data.Folder() + "home.dat") << R"({"success":"true"})";
        CFrameWnd w;
        QVERIFY(w.Create());
        QCOMPARE(w.currentPage, 0);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(!fs::exists(data.Folder() + "home.dat")); // nobody logged in
        QVERIFY(Visible(w, "btn_login"));
        QVERIFY(!Visible(w, "User_Info"));
        QVERIFY(!Visible(w, "btn_logout"));
        QVERIFY(w.Form().Find<QAbstractButton>("TabHome")->isChecked());
        QCOMPARE(Text(w, "cell1_title"), QString("步数"));
        QCOMPARE(Text(w, "cell5_value"), QString("暂无"));
        QVERIFY(!Visible(w, "VL_Tips"));
        QCOMPARE(w.Form().Find<QAbstractButton>("btn_sync")->text(), QString("同步"));
        QCOMPARE(w.size(), QSize(800, 694));
        // The skin is published for the dialogs to copy.
        QWidget* background = w.Form().Find("background");
        QVERIFY(background);
        QCOMPARE(background->property("skinColour").value<QColor>(), QColor::fromRgba(0xFFE9E9E9));
        QCOMPARE(background->property("listTransparency").toInt(), 130);
        const auto log = LogMessages();
        QVERIFY(std::find(log.begin(), log.end(), "Start App") != log.end());
    }

    void theSkinOfTheSettingsReachesWindowAndDialogs() {
        DataFolder data;
        data.Settings("[Skin]\nValue=0;4280303648\nListTrans=55\nSkinTrans=20\n");
        CFrameWnd w;
        QVERIFY(w.Create());
        QWidget* background = w.Form().Find("background");
        QVERIFY(background->styleSheet().contains("#ff204020"));
        QCOMPARE(background->property("skinColour").value<QColor>(), QColor::fromRgba(0xFF204020u));
        QVERIFY(w.Form().Find("LeftTabBk")->styleSheet().contains("rgba(255, 255, 255, 200)"));
        QVERIFY(qAbs(w.windowOpacity() - 235.0 / 255.0) < 0.01);
        auto title = std::make_shared<QString>();
        QTimer::singleShot(0, [title] {
            QWidget* dialog = QApplication::activeModalWidget();
            *title = dialog->findChild<QWidget*>("background")->styleSheet();
            static_cast<QDialog*>(dialog)->done(1);
        });
        ShowMessageDialog(&w, "x", MSG_OK);
        QVERIFY2(title->contains("#ff204020"), qPrintable(*title));
    }

    void pagesAndTheLoginPrompt() {
        DataFolder data;
        CFrameWnd w;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabHealth");
        QCOMPARE(w.currentPage, 1);
        QCOMPARE(w.Form().Find<QStackedWidget>("LeftTab")->currentIndex(), 1);
        QVERIFY(Visible(w, "VL_LOGIN"));
        QVERIFY(Visible(w, "btn_login2"));
        Click(w, "TabCommunity");
        QVERIFY(Visible(w, "VL_LOGIN"));
        Click(w, "TabHome");
        QVERIFY(!Visible(w, "VL_LOGIN"));
        QCOMPARE(w.currentPage, 0);
        // Leaving the Setting page writes its group.
        Click(w, "TabSetting");
        w.settings.alarms[0] = {6, 45, 30, 0x81};
        Click(w, "TabHome");
        QCOMPARE(ReadIniValue(data.Folder() + "setting.ini", L"Clock", L"Clock1"),
                 std::wstring(L"6.45.30.129"));
    }

    void signedInAccountPanel() {
        DataFolder data;
        data.SignIn();
        CFrameWnd w;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(w.IsLoggedIn());
        QVERIFY(!Visible(w, "btn_login"));
        QVERIFY(Visible(w, "User_Info"));
        QCOMPARE(Text(w, "UserNameLabel"), QString("tester"));
        QCOMPARE(Text(w, "UserTypeLabel"), QString("手机"));
        Click(w, "TabHealth");
        QVERIFY(!Visible(w, "VL_LOGIN"));
        QCOMPARE(SocialTypeName("weixin"), QString("微信"));
        QCOMPARE(SocialTypeName("qq"), QString("QQ"));
        QCOMPARE(SocialTypeName("weibo"), QString("微博"));
        QCOMPARE(SocialTypeName("Mobile"), QString("未知"));
    }

    void dockStatusFollowsTheRing() {
        RingSim ring({"--version", "37"});
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
        CFrameWnd w;
        QVERIFY(w.Create());
        QVERIFY(w.dockPresent);
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        QCOMPARE(w.deviceInfo.version, 37);
        QCOMPARE(w.deviceInfo.ringPresent, 1);

        RingSim silent({"--silent-op", "12"});
        w.settings.dockPath = silent.Port();
        w.OnUsbEvent(UsbEvent::Arrival);
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (未检测到设备)"));
        QCOMPARE(w.deviceInfo.version, 0);

        // The dock goes: the removal finds nothing.
        w.settings.dockPath = "";
        w.OnUsbEvent(UsbEvent::Removal);
        QVERIFY(!w.dockPresent);
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
    }

    void syncRunsEveryStepAndFillsTheHome() {
        RingSim ring({"--file", "77:4000"});
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nServer=" + cloud.Url() +
                      "\n[Clock]\nClock1=7.30.30.159\n");
        data.SignIn();
        CFrameWnd w;
        QVERIFY(w.Create());
        w.show();
        Click(w, "btn_sync");
        QVERIFY(w.syncRunning);
        QCOMPARE(w.Form().Find<QAbstractButton>("btn_sync")->text(), QString("取消"));
        QVERIFY(Visible(w, "VL_Sync"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.syncRunning, 30000);
        QCOMPARE(w.Form().Find<QAbstractButton>("btn_sync")->text(), QString("同步"));
        QVERIFY(!Visible(w, "VL_Sync"));
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(w.Form().Find<QProgressBar>("sync_progress")->value(), 100);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "cell3_value"), QString("72"), 10000);
        QCOMPARE(Text(w, "cell1_value"), QString("8230"));
        QVERIFY(Visible(w, "VL_Tips"));
        QCOMPARE(ring.ReadState()["alarms"], std::string("071E1E9F00001E0000001E00"));
        QCOMPARE(cloud.Received("77.dat").size(), size_t{4012});

        // The log has the steps in order, and never the token.
        std::vector<std::string> expected = {
            "正在同步时间 ...", "同步时间结束 ...", "正在同步闹钟 ...", "同步闹钟结束 ...",
            "正在同步数据 ...", "同步数据结束 ...", "数据分析成功 ..."};
        auto log = LogMessages();
        auto at = log.begin();
        for (const std::string& step : expected) {
            at = std::find(at, log.end(), step);
            QVERIFY2(at != log.end(), step.c_str());
        }
        for (const std::string& line : log)
            QVERIFY(line.find("korvi-test-token") == std::string::npos);
    }

    void cancelStopsTheTransfer() {
        RingSim ring({"--file", "5:200000", "--pace"});
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nServer=" + cloud.Url() + "\n");
        data.SignIn();
        CFrameWnd w;
        QVERIFY(w.Create());
        w.show();
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "sync_status"), QString("正在同步数据 ..."), 10000);
        Click(w, "btn_sync"); // "取消"
        QVERIFY(!w.syncRunning);
        QVERIFY(w.syncCancel);
        QCOMPARE(w.Form().Find<QAbstractButton>("btn_sync")->text(), QString("同步"));
        QTRY_COMPARE_WITH_TIMEOUT(ring.ReadState()["stops"], std::string("1"), 15000);
        QCOMPARE(ring.ReadState()["files-acked"], std::string("0"));
        QVERIFY(cloud.Requests().find("/upload2") == std::string::npos); // the upload was skipped
    }

    void syncWithoutASessionAsksToSignIn() {
        DataFolder data;
        CFrameWnd w;
        QVERIFY(w.Create());
        w.show();
        auto seen = std::make_shared<QString>();
        QTimer::singleShot(0, [seen] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            *seen = dialog->findChild<QLabel*>("text")->text();
            static_cast<QDialog*>(dialog)->done(1);
        });
        Click(w, "btn_sync");
        QCOMPARE(*seen, QString("未登录，请先登录！"));
        QVERIFY(!w.syncRunning);
        QCOMPARE(w.Form().Find<QAbstractButton>("btn_sync")->text(), QString("同步"));
    }

    void homeRepliesFillTheCells() {
        DataFolder data;
        data.SignIn();
        CFrameWnd w;
        QVERIFY(w.Create());
        auto row = [](int type, const char* title, const char* value, int icon = 0) {
            HomeItem item;
            item.kind = kItemRow;
            item.type = type;
            item.title = title;
            item.value = value;
            item.unit = "u";
            item.url = std::string("http://h/") + title;
            item.iconState = icon;
            return item;
        };
        HomeReply reply;
        reply.success = true;
        reply.items = {row(3, "心率", "72"), row(1, "步数", "9000", 150), row(6, "x", "bad"),
                       row(2, "a", "1"), row(2, "b", "2")};
        HomeItem sync;
        sync.kind = kItemSyncTime;
        sync.value = "2018-03-01 08:00:00";
        HomeItem tip;
        tip.kind = kItemTip;
        tip.value = "多喝水";
        tip.url = "http://h/tip";
        reply.items.push_back(sync);
        reply.items.push_back(tip);
        w.ApplyHomeReply(reply);
        QCOMPARE(Text(w, "cell3_value"), QString("72"));
        QCOMPARE(Text(w, "cell1_value"), QString("9000"));
        QCOMPARE(w.Form().Find<QProgressBar>("cell1_progress")->value(), 100);
        QCOMPARE(Text(w, "cell2_title"), QString("b")); // the second one wins
        QCOMPARE(Text(w, "cell4_value"), QString("0")); // untouched
        QCOMPARE(w.Form().Find("cell3")->property("userData").toString(), QString("http://h/心率"));
        QVERIFY(Visible(w, "VL_Tips"));
        QCOMPARE(Text(w, "tips_title"), QString("多喝水"));
        std::tm t{};
        t.tm_year = 118;
        t.tm_mon = 2;
        t.tm_mday = 1;
        t.tm_hour = 8;
        t.tm_isdst = 0;
        QCOMPARE(w.serverSyncTime, std::mktime(&t));

        HomeReply next;
        next.items = {row(1, "步数", "10", 40)};
        w.ApplyHomeReply(next);
        QVERIFY(!Visible(w, "VL_Tips"));
        QCOMPARE(w.Form().Find<QProgressBar>("cell1_progress")->value(), 40);

        HomeReply changed;
        changed.errorCode = 1030;
        w.ApplyHomeReply(changed);
        QCOMPARE(w.settings.profile.changed, std::wstring(L"1"));

        HomeReply invalid;
        invalid.errorCode = 1025; // forced logout: the cells stay
        w.ApplyHomeReply(invalid);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(Visible(w, "btn_login"));
        QCOMPARE(Text(w, "cell1_value"), QString("10"));
    }

    void ringInitialisationByVersion() {
        struct Case {
            int16_t version;
            int32_t ring;
            const char* expectedEnd;
            bool confirmable;
        };
        const Case cases[] = {
            {0, 0, "*您的戒指未放入充电座", false},
            {17, 1, "*您的戒指固件版本太低，请先升级固件", false},
            {18, 1, "请不要随意初始化戒指。", true},
        };
        for (const Case& c : cases) {
            RingSim ring;
            DataFolder data;
            data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
            CFrameWnd w;
            QVERIFY(w.Create());
            w.deviceInfo.version = c.version;
            w.deviceInfo.ringPresent = c.ring;
            auto texts = std::make_shared<QStringList>();
            auto enabled = std::make_shared<bool>(false);
            std::function<void()> answer = [texts, enabled, &answer] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (!dialog) {
                    QTimer::singleShot(10, answer);
                    return;
                }
                texts->append(dialog->findChild<QLabel*>("text")->text());
                QAbstractButton* confirm =
                    dialog->findChildren<QAbstractButton*>("closebtn").last();
                if (texts->size() == 1) *enabled = confirm->isEnabled();
                if (confirm->isEnabled())
                    confirm->click();
                else
                    dialog->findChild<QAbstractButton*>("cancelbtn")->click();
            };
            QTimer::singleShot(0, answer);
            if (c.confirmable) QTimer::singleShot(50, answer); // the notice that follows
            Click(w, "btn_factory");
            QTRY_VERIFY(texts->size() == (c.confirmable ? 2 : 1));
            QVERIFY2(texts->first().endsWith(QString::fromUtf8(c.expectedEnd)),
                     qPrintable(texts->first()));
            QCOMPARE(*enabled, c.confirmable);
            QCOMPARE(ring.ReadState()["init-mode"], std::string(c.confirmable ? "1" : "0"));
            if (c.confirmable) QVERIFY(texts->last().startsWith(QString("戒指已进入初始化模式")));
        }
    }

    void webPagesLoadOnceAndAgainAfterANewerAnalysis() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        CloudSim& cloud = signedIn.cloud;
        CFrameWnd& w = signedIn.window;
        auto* view = w.Form().Find<CWkeWebkitUI>("web_browser_health");
        QVERIFY(view);
        // The start-up home reply carries the service's current time: let it
        // land first, or a late one would rightly make the page load again.
        QTRY_VERIFY_WITH_TIMEOUT(w.serverSyncTime != 0, 20000);
        QSignalSpy loads(view, &QWebEngineView::loadFinished);
        Click(w, "TabHealth");
        QVERIFY(view->isVisibleTo(&w));
        QCOMPARE(view->LastUrl().toStdString(), HealthUrl(cloud.Url(), w.settings.session));
        QVERIFY(loads.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString("健康"), 10000);
        Click(w, "TabHome");
        Click(w, "TabHealth");
        QTest::qWait(300);
        QCOMPARE(loads.size(), 1);                    // not loaded again
        w.serverSyncTime = std::time(nullptr) + 3600; // a newer analysis
        Click(w, "TabHome");
        Click(w, "TabHealth");
        QVERIFY(loads.wait(20000));
        QCOMPARE(loads.size(), 2);
        // The log keeps the address without the token.
        auto log = LogMessages();
        QVERIFY(
            std::find(log.begin(), log.end(),
                      cloud.Url() +
                          "/health/all?appType=1&authToken=&socialType=mobile&socialId=10086") !=
            log.end());
    }

    void aPageWithTheInvalidTokenMarkerSignsOut() {
        SignedInWindow signedIn({"--invalid-token"});
        QVERIFY(signedIn.Open());
        CFrameWnd& w = signedIn.window;
        Click(w, "TabCommunity");
        QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoggedIn(), 20000);
        QVERIFY(Visible(w, "btn_login"));
        QVERIFY(Visible(w, "VL_LOGIN"));
        QVERIFY(HasInvalidTokenMarker("YOKI://INVALIDTOKEN?x=1"));
        QVERIFY(!HasInvalidTokenMarker("yoki://InvalidT"));
        QVERIFY(!HasInvalidTokenMarker("http://yoki://InvalidToken"));
    }

    void webPageDialogGetsTheQueryOnlyOnTheOwnServer() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        CloudSim& cloud = signedIn.cloud;
        CFrameWnd& w = signedIn.window;
        CHtmlDialog* dialog = w.WebPageDialog();
        QVERIFY(dialog && !dialog->isVisible());
        const std::wstring own = Utf8ToWide(cloud.Url() + "/detail/step?d=1");
        w.Target().Send(WM_OPEN_WEB_PAGE, reinterpret_cast<std::intptr_t>(own.c_str()), 0);
        QVERIFY(dialog->isVisible());
        QCOMPARE(
            dialog->View()->LastUrl().toStdString(),
            cloud.Url() +
                "/detail/"
                "step?d=1&appType=1&authToken=korvi-test-token&socialType=mobile&socialId=10086");
        const std::wstring other = L"https://other.example/page";
        w.Target().Send(WM_OPEN_WEB_PAGE, reinterpret_cast<std::intptr_t>(other.c_str()), 0);
        QCOMPARE(dialog->View()->LastUrl(), QString("https://other.example/page"));
        w.Target().Send(WM_OPEN_WEB_PAGE, 0, 0); // nothing
        // Closing leaves a blank page behind.
        QTest::mouseClick(dialog->findChildren<QAbstractButton*>("closebtn").last(),
                          Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->View()->LastUrl(), QString("about:blank"));

        // A cell opens the address of the last reply; an unfilled one nothing.
        QTest::mouseClick(w.Form().Find("cell4"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        w.Form().Find("cell4")->setProperty("userData",
                                            QString::fromStdString(cloud.Url() + "/detail/sleep"));
        QTest::mouseClick(w.Form().Find("cell4"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->View()->LastUrl().startsWith(
            QString::fromStdString(cloud.Url() + "/detail/sleep?appType=1&authToken=")));

        // A forced sign-out hides the dialog.
        w.Target().Send(WM_TOKEN_INVALID, 0, 0);
        QVERIFY(!dialog->isVisible());
    }

    void aPageAskingForANewWindowOpensTheDialog() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        CloudSim& cloud = signedIn.cloud;
        CFrameWnd& w = signedIn.window;
        auto* view = w.Form().Find<CWkeWebkitUI>("web_browser_health");
        QSignalSpy loads(view, &QWebEngineView::loadFinished);
        Click(w, "TabHealth");
        QVERIFY(loads.wait(20000));
        view->page()->runJavaScript("window.open('/detail/more?from=page');");
        QTRY_VERIFY_WITH_TIMEOUT(w.WebPageDialog()->isVisible(), 20000);
        QVERIFY(w.WebPageDialog()->View()->LastUrl().startsWith(
            QString::fromStdString(cloud.Url() + "/detail/more?from=page&appType=1&authToken=")));
    }

    void theLoginPageHandsItsReplyToTheProgram() {
        CloudSim cloud;
        CWkeWebkitUI view(nullptr);
        QString reply;
        BindScriptFunction(view.page(), "AppCall", [&reply](const QString& text) { reply = text; });
        QSignalSpy loads(&view, &QWebEngineView::loadFinished);
        view.SetURL(QString::fromStdString(LoginPageUrl(cloud.Url())));
        QVERIFY(loads.wait(20000));
        // The page's own form calls AppCall when submitted.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (reply.isEmpty())
                    view.page()->runJavaScript("document.getElementById('submit').click();");
                return !reply.isEmpty();
            }(),
            20000);
        LoginInfo info;
        QVERIFY(ParseLoginReply(reply.toStdString(), info));
        QCOMPARE(info.authToken, std::string("korvi-test-token"));
        QCOMPARE(info.userName, std::wstring(L"测试用户"));
    }

    void aSecondInstanceRaisesTheFirst() {
        SingleInstance first("korvi-test");
        QVERIFY(first.Acquire());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        bool secondRuns = true;
        QThread* other = QThread::create([&] {
            SingleInstance second("korvi-test");
            secondRuns = second.Acquire();
        });
        other->start();
        QVERIFY(raised.wait(10000));
        other->wait();
        delete other;
        QVERIFY(!secondRuns);
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_window_test.moc"
