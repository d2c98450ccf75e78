// Downloads the user did not wait for hold nothing the user does wait for:
// the head image from a host that takes the request in and never answers
// (a listener of the test's own), and the firmware package the stand-in
// service stops sending after its headers. The home summary, the profile
// and the sync go on meanwhile; signed in on the service's own page with a
// real Secret Service, with the ring simulator in the dock.
#include "dock/ring_link.h"
#include "held_host.h"
#include "mainwnd/firmware_dialog.h"
#include "platform/ini_file.h"
#include "profile_fixture.h"
#include "shell/text.h"
#include "web/web_engine.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

using namespace window_test;

namespace {

constexpr int kGenerousMs = 60000;
const QString kChecking = QStringLiteral("检查最新版本...");

// A picture of one colour, as PNG bytes.
std::string Picture(Qt::GlobalColor colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// session.ini names the account's picture, as a sign-in left it.
bool NameHeadImage(const DataFolder& data, const std::string& url) {
    return WriteIniValue(L"Account", L"HeadUrl", Utf8ToWide(url), data.Folder() + "session.ini");
}

// The service's summary is on the home page (the cells start at "0").
bool HomeShown(MainWindow& w) {
    return Text(w, "cell3_value") == QStringLiteral("72");
}

} // namespace

class StalledDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    // head.png is missing at the start, or the user has just signed in: the
    // picture is asked for first, and never comes.
    void theHomeSummaryAndTheProfileComeWhileTheHeadImageHangs_data() {
        QTest::addColumn<bool>("onThePage");
        QTest::newRow("signed in at the start") << false;
        QTest::newRow("signed in on the login page") << true;
    }
    void theHomeSummaryAndTheProfileComeWhileTheHeadImageHangs() {
        QFETCH(bool, onThePage);
        HeldHost pictures;
        CloudSim cloud({"--head-url", pictures.Url("/head.png")});
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        if (!onThePage) {
            data.SignIn();
            QVERIFY(NameHeadImage(data, pictures.Url("/head.png")));
        }
        Window window;
        MainWindow& w = window;
        QSignalSpy profiles(&w.Profile(), &ProfileSync::profileApplied);
        QVERIFY(w.Create());
        w.show();
        if (onThePage) QVERIFY(SignInOnThePage(w, kFirstPhone));

        QTRY_VERIFY_WITH_TIMEOUT(pictures.Requests() == 1, kGenerousMs);
        QCOMPARE(pictures.RequestLine(0), std::string("GET /head.png HTTP/1.1"));
        QTRY_VERIFY_WITH_TIMEOUT(HomeShown(w), kGenerousMs);
        QTRY_VERIFY_WITH_TIMEOUT(!profiles.isEmpty(), kGenerousMs);
        QCOMPARE(w.AppSettings().profile.weight, std::wstring(L"68"));
        QVERIFY2(pictures.Holding(0), "the head image was given up before the rest came");
        QVERIFY(!fs::exists(data.Folder() + "head.png"));

        // The close does not wait for the picture, and lets go of its host.
        QVERIFY(w.close());
        QVERIFY(!window.worker.IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!pictures.Holding(0), kGenerousMs);
    }

    void aSyncStartedWhileTheHeadImageHangsReachesTheRing() {
        HeldHost pictures;
        DockedWindow docked({"--file", "31:2000"}, {"--head-url", pictures.Url("/head.png")});
        QVERIFY(NameHeadImage(docked.data, pictures.Url("/head.png")));
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_VERIFY_WITH_TIMEOUT(pictures.Requests() == 1, kGenerousMs);

        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), kGenerousMs);
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(docked.ring.ReadState()["files-acked"], std::string("1"));
        QCOMPARE(docked.cloud.Received("31.dat").size(), size_t{2012});
        QVERIFY2(pictures.Holding(0), "the head image was given up before the sync came");
    }

    // The first account's picture comes only after the second has signed
    // in: it is not the second's, and the sign-out let go of its request.
    void anEarlierAccountsLatePictureIsNotTheNextOnes() {
        HeldHost pictures;
        CloudSim cloud({"--second-account", "--head-url", pictures.Url("/head.png")});
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        const std::string head = data.Folder() + "head.png";
        QVERIFY(SignInOnThePage(w, kFirstPhone));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.Requests() == 1, kGenerousMs);

        Click(w, "btn_logout");
        QVERIFY(!w.IsLoggedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!pictures.Holding(0), kGenerousMs / 3);
        QVERIFY(SignInOnThePage(w, kSecondPhone));
        pictures.Answer(0, "image/png", Picture(Qt::red)); // too late, if taken at all
        // The second account's request starts once the first one's has ended,
        // whose outcome reached the window before.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.Requests() == 2, kGenerousMs);
        QVERIFY(Settle(window));
        QVERIFY(!fs::exists(head));

        const std::string blue = Picture(Qt::blue);
        QVERIFY(pictures.Answer(1, "image/png", blue));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(head), kGenerousMs);
        QVERIFY(ReadAll(head) == blue);
        const QPixmap shown = w.Form().Find<QLabel>("head_image")->pixmap();
        QCOMPARE(shown.toImage().pixelColor(0, 0), QColor(Qt::blue));
    }

    // The firmware dialog's package stops coming after its headers: the home
    // summary asked for meanwhile is shown, and once the dialog has closed a
    // sync runs.
    void aStalledFirmwarePackageHoldsNothingElse() {
        DockedWindow docked({"--file", "31:2000"}, {"--fault", "hang@/rom/korvi_41.zip"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_VERIFY_WITH_TIMEOUT(HomeShown(w), kGenerousMs);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"),
                                  kGenerousMs);

        bool asked = false, homeMeanwhile = false, stillLoading = false;
        OnNextModal([&](QDialog* opened) {
            auto* dialog = qobject_cast<FirmwareDialog*>(opened);
            if (dialog &&
                RunUntil([dialog] { return dialog->StatusText() != kChecking; }, kGenerousMs)) {
                ConfirmNextMessage();
                dialog->Form().Find<QAbstractButton>("btn_fw_update")->click();
                asked = RunUntil(
                    [&] {
                        return docked.cloud.WholeRequests().find("=== GET /rom/korvi_41.zip") !=
                               std::string::npos;
                    },
                    kGenerousMs);
                // As the window's refresh asks for it.
                w.Home().Reset();
                w.Home().Request(w.AppSettings().serverBaseUrl, w.AppSettings().session);
                homeMeanwhile = RunUntil([&w] { return HomeShown(w); }, kGenerousMs);
                stillLoading = dialog->Busy();
            }
            opened->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_firmware"); // until the dialog has closed
        QVERIFY(asked);
        QVERIFY(homeMeanwhile);
        QVERIFY2(stillLoading, "the package's download ended before the dialog closed");

        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), kGenerousMs);
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(docked.cloud.Received("31.dat").size(), size_t{2012});
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    StalledDownloadTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "stalled_download_test.moc"
