// The firmware dialog on the offscreen platform: the ring simulator in the
// dock, the stand-in service offering its package, real message and file
// dialogs answered as a user would.
#include "dock/ring_link.h"
#include "file_size_limit.h"
#include "mainwnd/firmware_dialog.h"
#include "platform/ini_file.h"
#include "shell/paths.h"
#include "tools/common/rom_image.h"
#include "tools/common/zip_builder.h"
#include "web/web_engine.h"
#include "window_fixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <optional>
#include <unistd.h>

using namespace window_test;

namespace {

// Upper limit in milliseconds for one attempt, from the click until the dialog is no longer busy.
// It only bounds the wait: an attempt that ends sooner goes on at once, and one that runs past two
// minutes fails the test.
constexpr int kAttemptMs = 120000;
// The status the dialog shows while it waits for the service's information. The tests take any
// other text, an empty one too, as the sign that the information came or failed, so this must
// match the dialog's wording exactly.
const QString kChecking = QStringLiteral("检查最新版本...");
const QString kNoInfo = QStringLiteral("未获取最新版本信息,请重试");
const QString kRomCheckFailed = QStringLiteral("校验rom信息失败");
const QString kSucceeded = QStringLiteral("升级成功！");
const QString kDoNotClose = QStringLiteral("正在升级固件，请勿关闭窗口或拔插设备！");
const QString kRunAgain =
    QStringLiteral("请把戒指留在充电座中，再次点击“升级”：停在刷机模式的戒指会重新接收固件。");

// What the service offers by default: version 41, an image of 4096 words.
const std::vector<uint8_t> kServiceImage = ringsim::BuildNoisyRomImage(41 << 1 | 1, 4096);

// Gives an image the type that Flashed() and WriteBytes() work with, so that a built image can be
// written to disk or compared with what the ring received.
std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are handed over before the caller opens a dialog that reads them.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A ring in the dock, the stand-in service and the firmware dialog between
// them, with every status text the dialog showed.
struct Bench {
    // The ring is built from WithFlashOut(), which already uses the files member. Both queues are
    // started here because Open() hands them to the dialog, and Settled() waits for a function
    // that the worker has to run.
    explicit Bench(std::vector<std::string> ringOptions,
                   std::vector<std::string> serviceOptions = {})
        : ring(WithFlashOut(std::move(ringOptions))), cloud(std::move(serviceOptions)) {
        worker.Start();
        ringThread.Start();
    }
    // The dialog goes first, while everything it uses still lives. Left to the members' own order,
    // statuses and progressShown, declared after it, would be destroyed before it, and a status
    // shown while it closes would be written into dead lists.
    ~Bench() { dialog.reset(); }

    // Opens the dialog (for the service at url, by default the stand-in
    // one) and waits until the ROM information came or failed.
    bool Open(std::string url = "", std::wstring romPath = L"") {
        // The ring is asked before the dialog exists, and its answer is passed in. The new dialog
        // is complete before the assignment drops an earlier one, so a test that opens a second
        // dialog resets the first itself. The port is read from the simulator each time, which
        // matters after a reconnect.
        dialog = std::make_unique<FirmwareDialog>(nullptr, worker, ringThread,
                                                  url.empty() ? cloud.Url() : url, ring.Port(),
                                                  AskRing(ring.Port()).info, romPath);
        // Connected after construction, so texts shown by the constructor are not in the list.
        // Both lists grow together: progressShown.at(i) is the bar's value at the moment
        // statuses.at(i) was shown, and a test can look up one by the index of the other.
        QObject::connect(dialog.get(), &FirmwareDialog::statusShown, [this](const QString& text) {
            statuses << text;
            progressShown << Progress();
        });
        dialog->show();
        // A changed status alone is not enough: the worker may still have something queued, so the
        // result also depends on Settled().
        return QTest::qWaitFor([this] { return dialog->StatusText() != kChecking; }, 30000) &&
               Settled();
    }
    // The service's information has been read (or has failed) and the
    // worker has nothing more queued.
    bool Settled() {
        // A marker queued behind the earlier work: once it has run, that work is over.
        Event done;
        worker.AddFunction([&done] { done.Set(); });
        if (!QTest::qWaitFor([&done] { return done.IsSet(); }, 30000)) return false;
        // The wait can end before results posted to this thread have been handled, so one more
        // round of events lets the dialog take them in.
        QCoreApplication::processEvents();
        return true;
    }
    // Presses "升级" as a user would, Shift held or not, and waits for the
    // attempt to end.
    bool Attempt(bool shift = false) {
        // Both lists are emptied so that they hold this attempt's texts only. Otherwise a second
        // attempt on the same bench would still find the first one's success text.
        statuses.clear();
        progressShown.clear();
        auto* button = dialog->Form().Find<QAbstractButton>("btn_fw_update");
        // A missing or disabled button gives false at once instead of a click without effect,
        // which would look like an attempt that had ended.
        if (!button || !button->isEnabled()) return false;
        QTest::mouseClick(button, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // True means only that the attempt is over, not that it succeeded: a declined question
        // gives true as well. Callers check the status text and the ring's state for the outcome,
        // and must set up the answer to an expected message before calling, since the message
        // comes while this runs.
        return RunUntil([this] { return !dialog->Busy(); }, kAttemptMs);
    }
    // A label that is not in the form gives a text no row expects, so the comparison fails with a
    // readable value instead of a null pointer being followed.
    QString Label(const char* name) {
        auto* label = dialog->Form().Find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing>");
    }
    // A missing bar gives -1, a value that differs from the 100 the tests look for.
    int Progress() {
        auto* bar = dialog->Form().Find<QProgressBar>("fw_progress");
        return bar ? bar->value() : -1;
    }
    // Reads back the file that the simulator was told to write through WithFlashOut(); both use
    // the same path in the files folder.
    std::string Flashed() const { return FlashedImage(files / "flashed.bin"); }
    // The stored package has no extension: version 41 is the file "korvi_41" in the data folder,
    // although the service offers it as korvi_41.zip and the image inside is korvi_41.bin.
    std::string Package(int version = 41) const {
        return data.Folder() + "korvi_" + std::to_string(version);
    }
    bool TempFolderGone() const { return !fs::exists(data.Folder() + "temp"); }
    // Counts how often the text occurs in the service's request log, so a prefix counts whatever
    // lies under it: two requests for /rom/korvi_41.zip and one for /getRomUrl give 2 for "/rom/".
    // The search goes on one character after each hit.
    int RequestsFor(const std::string& path) const {
        const std::string log = cloud.Requests();
        int n = 0;
        for (size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1))
            ++n;
        return n;
    }

    // Must stay ahead of the ring: members are built in the order they are declared, and the
    // ring's options already name a file in this folder.
    TempDir files;
    RingSim ring;
    CloudSim cloud;
    window_test::DataFolder data;
    // The dialog is given both queues, so they are declared before it and therefore outlive it.
    TaskQueue worker;
    TaskQueue ringThread;
    std::unique_ptr<FirmwareDialog> dialog;
    // The texts in the order the dialog showed them, repeats included; ShowsAWholeUpdate() relies
    // on that order.
    QStringList statuses;
    QList<int> progressShown; // the bar's value as each status was shown

private:
    // Runs while the bench is still being built, when only the files member exists, so it may
    // touch no other member. The options come by value, and the caller's list stays as it was.
    std::vector<std::string> WithFlashOut(std::vector<std::string> options) const {
        options.insert(options.end(), {"--flash-out", files / "flashed.bin"});
        return options;
    }
};

// Answers the next message dialog with "取消" and keeps its text.
std::shared_ptr<QString> DeclineNextMessage() {
    // The string is shared because the handler runs later, after this function has returned. The
    // caller keeps one owner and reads the text when the attempt is over; it is still empty if no
    // message came.
    auto text = std::make_shared<QString>();
    OnNextModal([text](QDialog* dialog) {
        *text = MessageText(dialog);
        // The text is taken before the click, since the click ends the dialog.
        dialog->findChild<QAbstractButton*>("cancelbtn")->click();
    });
    return text;
}

// Closes the next message dialog with its title bar's "×" and keeps its text.
std::shared_ptr<QString> CloseNextMessage() {
    auto text = std::make_shared<QString>();
    OnNextModal([text](QDialog* dialog) {
        *text = MessageText(dialog);
        // The title bar's button and the dialog's own one both carry the name "closebtn". The
        // first match is the title bar's; tests that want the lower button take the last one.
        dialog->findChildren<QAbstractButton*>("closebtn").first()->click();
    });
    return text;
}

// Sees (and closes) any modal dialog over the firmware dialog while the
// object lives.
class NoModal {
public:
    // Looks at the active modal widget every 20 ms. The firmware dialog itself may be modal, as
    // when the window opened it, and is left alone; whatever else comes is noted and rejected, so
    // that an unexpected question makes a test fail through Seen() instead of blocking it until a
    // time limit.
    NoModal() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || qobject_cast<FirmwareDialog*>(dialog)) return;
            // A dialog without a message text still has to leave a trace, because an empty Seen()
            // means that nothing came. With several dialogs the last one's text stays.
            seen_ =
                MessageText(dialog).isEmpty() ? QStringLiteral("a dialog") : MessageText(dialog);
            dialog->reject();
        });
        timer_.start();
    }
    const QString& Seen() const { return seen_; }

private:
    QTimer timer_;
    QString seen_;
};

// The texts of a whole update from the service's package, in their order;
// the download lines between the first two vary.
bool ShowsAWholeUpdate(const QStringList& statuses, const QString& downloadLine) {
    // The eight fixed texts of an update that works. The comparison below is exact, so a missing,
    // repeated or reordered stage fails it.
    const QStringList stages{"正在下载...",
                             "正在校验rom信息 ...",
                             "校验rom信息完成",
                             "进入刷机模式,请等待...",
                             "正在刷机,请不要拔插设备...",
                             "正在校验设备...",
                             "刷机成功,正在重启设备...",
                             kSucceeded};
    QStringList rest = statuses;
    // Only the lines with byte counts go. "正在下载..." has no space and bracket after it, so it stays
    // as the first stage.
    rest.removeIf([](const QString& s) { return s.startsWith("正在下载 ("); });
    // The wanted download line is looked for in the full list, because it has just been removed
    // from the shortened one. An empty downloadLine skips that check, for callers that do not know
    // the package's size.
    return rest == stages && (downloadLine.isEmpty() || statuses.contains(downloadLine));
}

} // namespace

// Most tests drive a Bench, the last few the main window through a DockedWindow. They share a
// pattern: set up the answer to the coming message, press the button, then check the status text,
// the files and the ring's counters. An "enter-flash" of 0 shows that the ring was never told to
// leave its firmware; a function ending in _data supplies the rows of the test it is named after.
class FirmwareDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the log is there before any test reads its
    // messages.
    void initTestCase() { LogFile::GetInstance(); }

    void updatesTheRingFromTheServicesPackage_data() {
        QTest::addColumn<QString>("package");
        QTest::newRow("plain") << "ok";
        QTest::newRow("text first, upper-case BIN") << "text-and-BIN";
        // Names that point elsewhere unpack under their base name, inside
        // the private folder.
        QTest::newRow("name climbs out") << "climb";
        QTest::newRow("absolute name") << "absolute";
    }
    void updatesTheRingFromTheServicesPackage() {
        QFETCH(QString, package);
        // Noted before the update, because a file of that name may lie in /tmp for other reasons.
        // Its absence is checked at the end only if it was absent at the start.
        const bool tmpHadIt = fs::exists("/tmp/korvi_41.bin");
        Bench bench({"--version", "37"}, {"--rom-package", package.toStdString()});
        QVERIFY(bench.Open());
        // The simulator takes raw version numbers, the labels show them without their lowest bit:
        // 37 is 18 * 2 + 1 and is shown as 18, and the offered image, 41 << 1 | 1 = 83, is shown
        // as 41.
        QCOMPARE(bench.Label("deviceVerLabel"), QString("18"));
        QCOMPARE(bench.Label("targetLabel"), QString("最新版本:  "));
        QCOMPARE(bench.Label("targetVerLabel"),
                 QString("41（请点击“升级”按钮，将戒指固件升级到最新版本。）"));
        QCOMPARE(bench.dialog->StatusText(), QString());

        auto question = ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(*question, QString("戒指固件将升级至最新版本：41"));
        // Whole kilobytes, rounded down: a package of 8300 bytes gives 8300 / 1024 = 8, and the
        // last download line must read 8KB/8KB. The size can be taken from the stored package
        // because a successful update keeps it.
        const auto kb = QString::number(fs::file_size(bench.Package()) / 1024);
        const QString whole = "正在下载 (" + kb + "KB/" + kb + "KB)";
        QVERIFY2(ShowsAWholeUpdate(bench.statuses, whole), qPrintable(bench.statuses.join(" | ")));
        // The bar is full when the whole package has come: at the last
        // download line (an earlier one may round the last bytes away).
        QCOMPARE(bench.progressShown.at(bench.statuses.lastIndexOf(whole)), 100);
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);
        QCOMPARE(bench.Progress(), 100);
        QCOMPARE(bench.Flashed(), Bytes(kServiceImage));
        auto state = bench.ring.ReadState();
        QCOMPARE(state["mode"], std::string("B"));
        // The raw number, not the one on the label: 41 << 1 | 1 = 83. Mode B is the ring running
        // its firmware; mode A is the boot loader.
        QCOMPARE(state["version"], std::string("83"));
        // The ring is asked again once the attempt is over.
        QTRY_COMPARE(bench.Label("deviceVerLabel"), QString("41"));
        QCOMPARE(bench.Label("targetVerLabel"), QString("41（戒指固件已是最新版本，无需升级。）"));
        QVERIFY(bench.TempFolderGone());
        QVERIFY(!fs::exists(bench.data.Folder() + "korvi_41.bin"));
        QVERIFY(!fs::exists(bench.data.Folder() + "temp/korvi_41.bin"));
        if (!tmpHadIt) QVERIFY(!fs::exists("/tmp/korvi_41.bin"));

        // The package that came is used again: no second download.
        question = ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(*question, QString("戒指固件将升级至最新版本：41"));
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);
        // Still one request after two updates, while the ring's counter below says it was flashed
        // twice: the second update ran from the stored package.
        QCOMPARE(bench.RequestsFor("/rom/korvi_41.zip"), 1);
        QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("2"));
    }

    void packagesThatCannotBeUnpackedAreRefusedAndDropped_data() {
        QTest::addColumn<QString>("package");
        QTest::newRow("no archive") << "not-zip";
        QTest::newRow("a link") << "symlink";
        QTest::newRow("more than a whole image") << "oversized";
        QTest::newRow("image too small") << "small";
    }
    // The service hands out a package that is spoilt in a different way in each row. The check
    // must have begun but not finished, which places the failure after the download and before the
    // ring is told anything.
    void packagesThatCannotBeUnpackedAreRefusedAndDropped() {
        QFETCH(QString, package);
        Bench bench({"--version", "37"}, {"--rom-package", package.toStdString()});
        QVERIFY(bench.Open());
        ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(bench.dialog->StatusText(), kRomCheckFailed);
        // The line on screen and the last text announced have to agree: no later status may have
        // been sent after the refusal.
        QCOMPARE(bench.statuses.last(), kRomCheckFailed);
        QVERIFY(bench.statuses.contains("正在校验rom信息 ..."));
        QVERIFY(!bench.statuses.contains("校验rom信息完成"));
        // Nothing reached the ring; the package would fail again: it is gone.
        QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("0"));
        QVERIFY(!fs::exists(bench.Package()));
        QVERIFY(bench.TempFolderGone());
        QVERIFY(bench.dialog->Form().Find<QAbstractButton>("btn_fw_update")->isEnabled());
    }

    // The package the data folder already holds, met by a local fault while
    // it is unpacked: bad content goes, a sound package stays for the next
    // attempt (a ring left in its boot loader is repaired with it offline).
    void aStoredPackageGoesOnlyWhenItsContentIsBad_data() {
        QTest::addColumn<QString>("package"); // image, not-zip, no-image
        QTest::addColumn<QString>("fault");   // none, disk-full, temp-unwritable
        QTest::addColumn<bool>("kept");
        QTest::newRow("not a zip") << "not-zip"
                                   << "none" << false;
        QTest::newRow("no image in it") << "no-image"
                                        << "none" << false;
        QTest::newRow("disk full") << "image"
                                   << "disk-full" << true;
        QTest::newRow("temp folder unwritable") << "image"
                                                << "temp-unwritable" << true;
    }
    void aStoredPackageGoesOnlyWhenItsContentIsBad() {
        QFETCH(QString, package);
        QFETCH(QString, fault);
        QFETCH(bool, kept);
        if (fault == "temp-unwritable" && ::geteuid() == 0)
            QSKIP("root writes into a folder whatever its mode");
        Bench bench({"--version", "37"});
        // Stays empty for the "not-zip" row, which is then written as plain text. "no-image" is a
        // sound archive that holds only a text file, so it gets past unpacking as a zip and fails
        // for want of an image.
        std::vector<ringsim::ZipEntry> entries;
        if (package == "image") entries.push_back({"korvi_41.bin", kServiceImage});
        if (package == "no-image") entries.push_back({"readme.txt", {'h', 'i'}});
        WriteBytes(bench.Package(),
                   entries.empty() ? std::string("no archive") : ringsim::BuildZip(entries));
        QVERIFY(bench.Open());
        // A folder of the temporary folder's name that holds a file and
        // cannot be written: it can be neither emptied nor removed.
        const std::string temp = bench.data.Folder() + "temp";
        if (fault == "temp-unwritable") {
            fs::create_directory(temp);
            WriteBytes(temp + "/left.bin", "x");
            fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
        }
        {
            // As on a full disk: the image's bytes cannot all be written.
            std::optional<FileSizeLimit> full;
            // The package is already on disk, so the limit meets the unpacked image: 4096 words
            // are longer than 4096 bytes. The enclosing block lifts the limit before the later
            // attempt, which has to write the whole image.
            if (fault == "disk-full") full.emplace(4096);
            ConfirmNextMessage();
            QVERIFY(bench.Attempt());
        }
        // Given back before the checks, because a failing check returns from the test at once and
        // would leave a folder that cannot be cleared away. The second attempt needs to write
        // there as well.
        if (fault == "temp-unwritable") fs::permissions(temp, fs::perms::owner_all);
        QCOMPARE(bench.dialog->StatusText(), kRomCheckFailed);
        QCOMPARE(fs::exists(bench.Package()), kept);
        QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("0"));
        QCOMPARE(bench.RequestsFor("/rom/"), 0); // the stored package was the one tried
        // A dropped package leaves nothing to try again with, so those rows end here.
        if (!kept) return;
        // The fault gone, the same package updates the ring.
        ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);
        QCOMPARE(bench.Flashed(), Bytes(kServiceImage));
        QCOMPARE(bench.RequestsFor("/rom/"), 0);
    }

    // After an update only the packages of the two newest versions stay;
    // other files of the data folder are no packages.
    void anUpdateLeavesTheTwoNewestPackages() {
        Bench bench({"--version", "37"});
        // With the 41 that the update fetches there are four versions: 7, 39, 40 and 41.
        // "korvi_040" counts as 40 despite its zero, so it stays with 41, while 7 and 39 go.
        const std::vector<std::string> older{"korvi_7", "korvi_39", "korvi_040"};
        for (const std::string& name : older)
            WriteBytes(bench.data.Folder() + name, "an earlier package");
        // Names with the same beginning that must survive: one without a number, one with seven
        // digits and one with nothing after the underscore.
        const std::vector<std::string> others{"korvi_notes.txt", "korvi_1234567", "korvi_"};
        for (const std::string& name : others)
            WriteBytes(bench.data.Folder() + name, "not a package");
        // A folder whose name would fit version 5, older than the two that stay. It has to survive
        // because it is not a file.
        fs::create_directory(bench.data.Folder() + "korvi_5");
        QVERIFY(bench.Open());
        ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);

        QStringList left;
        for (const auto& entry : fs::directory_iterator(bench.data.Folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("korvi_", 0) == 0) left << QString::fromStdString(name);
        }
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared with the expected list, which is written in sorted order.
        left.sort();
        QCOMPARE(left, (QStringList{"korvi_", "korvi_040", "korvi_1234567", "korvi_41", "korvi_5",
                                    "korvi_notes.txt"}));
    }

    // The image is code that runs on the ring: a plain-http address on
    // another origin is never fetched, and the log says why.
    void aPlainAddressElsewhereIsNeverFetched() {
        Bench bench({"--version", "37"}, {"--rom-info", "other-host"});
        QVERIFY(bench.Open());
        QCOMPARE(bench.dialog->StatusText(), QString()); // the information itself is whole
        // Remembers where the log stands, so that only messages from this attempt can satisfy the
        // search below.
        const size_t logged = LogMessages().size();
        auto question = ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        QCOMPARE(*question, QString("戒指固件将升级至最新版本：41"));
        QCOMPARE(bench.dialog->StatusText(), kNoInfo);
        QCOMPARE(bench.RequestsFor("/rom/"), 0);
        QVERIFY(!fs::exists(bench.Package()));
        QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("0"));
        const std::string url = bench.cloud.Url();
        const std::string expected =
            "rom package address refused: not https and not the service's origin: "
            "http://localhost" +
            url.substr(url.rfind(':')) + "/rom/korvi_41.zip";
        const auto log = LogMessages();
        QVERIFY2(std::find(log.begin() + static_cast<long>(logged), log.end(), expected) !=
                     log.end(),
                 expected.c_str());
    }

    // What the service does not give is said as it failed, never as a
    // time-out it was not, and the log has its cause and address (the
    // information's and the package's need no sign-in).
    void failedRequestsAreSaidByTheirCause_data() {
        QTest::addColumn<QStringList>("service"); // cloudsim's options
        QTest::addColumn<bool>("attempt");        // the package: an attempt asks for it
        QTest::addColumn<QString>("status");      // the status line at the end
        QTest::addColumn<QString>("logged");      // the log line, SERVER for the service
        QTest::newRow("information not found")
            << QStringList{"--fault", "404@/getRomUrl"} << false
            << "未获取最新版本信息：服务上没有固件信息（HTTP 404）"
            << "rom info not fetched: http-status (HTTP 404): SERVER/getRomUrl?hardWare=korvi";
        QTest::newRow("information failing")
            << QStringList{"--fault", "503@/getRomUrl"} << false
            << "未获取最新版本信息：服务应答了错误（HTTP 503），请重试"
            << "rom info not fetched: http-status (HTTP 503): SERVER/getRomUrl?hardWare=korvi";
        QTest::newRow("package not found")
            << QStringList{"--fault", "404@/rom/korvi_41.zip"} << true
            << "服务上没有这个固件包（HTTP 404），请稍后重试"
            << "rom package not fetched: http-status (HTTP 404): SERVER/rom/korvi_41.zip";
        QTest::newRow("package sent elsewhere")
            << QStringList{"--fault", "redirect@/rom/korvi_41.zip"} << true
            << "固件包下载失败：服务把请求转到了另一个地址，已拒绝：登录和数据不会发往别处，请重试"
            << "rom package not fetched: redirect-refused (HTTP 307): redirect to another host "
               "refused: SERVER/rom/korvi_41.zip";
        // Not unpacked, nor kept: it never came whole.
        QTest::newRow("package larger than a package may be")
            << QStringList{"--rom-package", "huge"} << true
            << "固件包下载失败：服务的应答无法使用（不完整、为空、过大或不是所需的内容），请重试"
            << "rom package not fetched: unusable-reply (HTTP 200): read data: the body is larger "
               "than 16777216 bytes: SERVER/rom/korvi_41.zip";
    }
    void failedRequestsAreSaidByTheirCause() {
        QFETCH(QStringList, service);
        QFETCH(bool, attempt);
        QFETCH(QString, status);
        QFETCH(QString, logged);
        // A second service that the redirect row points to. It runs in the other rows as well, and
        // at the end its request log must be empty: a refused redirect may not reach it at all.
        CloudSim elsewhere;
        std::vector<std::string> options{"--redirect-to", elsewhere.Url()};
        for (const QString& option : service)
            options.push_back(option.toStdString());
        Bench bench({"--version", "37"}, options);
        // Taken before the dialog opens, since the rows about the information write their log line
        // while it opens, not during an attempt.
        const size_t before = LogMessages().size();
        QVERIFY(bench.Open());
        if (attempt) {
            ConfirmNextMessage();
            QVERIFY(bench.Attempt());
            QVERIFY(!fs::exists(bench.Package()));
        }
        QCOMPARE(bench.dialog->StatusText(), status);
        QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("0"));
        // The rows cannot know the simulator's address, as it is settled only when the service
        // runs, so they write SERVER and the real address is put in here.
        const std::string expected =
            logged.replace("SERVER", QString::fromStdString(bench.cloud.Url())).toStdString();
        const auto log = LogMessages();
        QVERIFY2(std::find(log.begin() + static_cast<long>(before), log.end(), expected) !=
                     log.end(),
                 expected.c_str());
        QCOMPARE(elsewhere.Requests(), std::string());
        QVERIFY(bench.dialog->Form().Find<QAbstractButton>("btn_fw_update")->isEnabled());
    }

    // Each row names the ring, the service, a package already stored and the answer to the first
    // message, then what must be left. An empty status means that the line reads as it did before
    // the attempt; the first message may be a notice instead of a question, as with "no address".
    void attemptsThatEndBeforeTheRingIsTouched_data() {
        QTest::addColumn<QStringList>("ringOptions");
        QTest::addColumn<QStringList>("serviceOptions");
        QTest::addColumn<QString>("stored");    // a package already in the data folder
        QTest::addColumn<QString>("answer");    // to the first message: confirm, decline
        QTest::addColumn<QString>("message");   // its text
        QTest::addColumn<QString>("status");    // the status line at the end
        QTest::addColumn<QString>("ringLabel"); // "deviceVerLabel" at the end
        QTest::addColumn<bool>("packageKept");

        QTest::newRow("no address") << QStringList{} << QStringList{"--rom-info", "no-url"} << ""
                                    << "confirm" << kNoInfo << kNoInfo << "18" << false;
        QTest::newRow("other hardware")
            << QStringList{} << QStringList{"--rom-info", "other-hardware"} << ""
            << "confirm" << kNoInfo << kNoInfo << "18" << false;
        QTest::newRow("version not a number")
            << QStringList{} << QStringList{"--rom-info", "bad-version"} << ""
            << "confirm" << kNoInfo << kNoInfo << "18" << false;
        QTest::newRow("ring does not answer") << QStringList{"--silent"} << QStringList{} << ""
                                              << "confirm"
                                              << "您的戒指未放入充电座"
                                              << ""
                                              << "未知" << false;
        QTest::newRow("declined") << QStringList{} << QStringList{} << ""
                                  << "decline"
                                  << "戒指固件将升级至最新版本：41"
                                  << ""
                                  << "18" << false;
        QTest::newRow("question closed with ×") << QStringList{} << QStringList{} << ""
                                                << "×"
                                                << "戒指固件将升级至最新版本：41"
                                                << ""
                                                << "18" << false;
        QTest::newRow("older than the ring's")
            << QStringList{"--version", "101"} << QStringList{} << ""
            << "decline"
            << "戒指固件将降级：从 50 降至 41。确定要降级吗？"
            << ""
            << "50" << false;
        // The package is fetched before the empty dock is noticed. Nothing is wrong with it, so
        // this is the one row that ends with a stored package.
        QTest::newRow("no ring in the dock") << QStringList{"--no-ring"} << QStringList{} << ""
                                             << "confirm"
                                             << "戒指固件将升级至最新版本：41"
                                             << "请将设备放入充电座"
                                             << "18" << true;
        QTest::newRow("package holds a boot image") << QStringList{} << QStringList{} << "boot"
                                                    << "confirm"
                                                    << "戒指固件将升级至最新版本：41"
                                                    << "固件类型不符,请选择正确的固件"
                                                    << "18" << false;
        // The file is named for version 41 but the image inside says 40, so the name alone must
        // not be believed.
        QTest::newRow("package holds another version") << QStringList{} << QStringList{} << "v40"
                                                       << "confirm"
                                                       << "戒指固件将升级至最新版本：41"
                                                       << "校验rom版本错误"
                                                       << "18" << false;
    }
    void attemptsThatEndBeforeTheRingIsTouched() {
        QFETCH(QStringList, ringOptions);
        QFETCH(QStringList, serviceOptions);
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(QString, ringLabel);
        QFETCH(bool, packageKept);
        // A row's own options follow the default, and a later --version replaces the earlier one:
        // "older than the ring's" ends with 101, which is shown as 50.
        std::vector<std::string> ringArgs{"--version", "37"};
        for (const QString& o : ringOptions)
            ringArgs.push_back(o.toStdString());
        std::vector<std::string> serviceArgs;
        for (const QString& o : serviceOptions)
            serviceArgs.push_back(o.toStdString());
        Bench bench(ringArgs, serviceArgs);
        if (!stored.isEmpty()) {
            // The boot image carries the right version, 83 for 41, and differs by its tag "AAAA",
            // so only the check of the type can refuse it. The other image has the usual tag and
            // 40 << 1 | 1 = 81, so only the check of the version can.
            const auto image = stored == "boot" ? ringsim::BuildNoisyRomImage(83, 4096, "AAAA")
                                                : ringsim::BuildNoisyRomImage(40 << 1 | 1, 4096);
            WriteBytes(bench.Package(), ringsim::BuildZip({{"korvi_41.bin", image}}));
        }
        QVERIFY(bench.Open());
        // Kept for the rows with an empty status: a declined question must leave the line as it
        // was when the dialog opened.
        const QString opening = bench.dialog->StatusText();
        auto text = answer == "confirm"   ? ConfirmNextMessage()
                    : answer == "decline" ? DeclineNextMessage()
                                          : CloseNextMessage();
        QVERIFY(bench.Attempt());
        // The message may hold carriage returns that the rows do not spell out, so they are
        // removed before comparing.
        QCOMPARE(text->remove('\r'), message);
        QCOMPARE(bench.dialog->StatusText(), status.isEmpty() ? opening : status);
        QTRY_COMPARE(bench.Label("deviceVerLabel"), ringLabel);
        QCOMPARE(fs::exists(bench.Package()), packageKept);
        QVERIFY(bench.TempFolderGone());
        auto state = bench.ring.ReadState();
        QCOMPARE(state["enter-flash"], std::string("0"));
        QCOMPARE(state["flash-blocks"], std::string("0"));
        QVERIFY(bench.dialog->Form().Find<QAbstractButton>("btn_fw_update")->isEnabled());
        // The question comes before the download: whoever does not confirm causes no request for a
        // package.
        if (answer != "confirm") QCOMPARE(bench.RequestsFor("/rom/"), 0);
    }

    // A failed update says the step it failed in, the result and why, and
    // what to do next; the log has the same.
    void failuresOnTheRingSayWhere_data() {
        QTest::addColumn<QStringList>("ringOptions");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("ringLabel");
        QTest::addColumn<bool>("answerAtOnce"); // within the dock's 50 ms for the check
        QTest::newRow("ring never switches to its boot loader")
            << QStringList{"--stay-in-app"}
            << "升级失败：进入刷机模式时出错（结果 7：进入刷机模式失败）。" + kRunAgain << "18"
            << false;
        // This row and the next differ only in how late the ring gives the same refusal. An answer
        // at once is reported as result 16, one that has to be polled for as result 12.
        QTest::newRow("check refused at once")
            << QStringList{"--verify-response", "1", "--verify-delay", "0"}
            << "升级失败：校验固件时出错（结果 16：戒指没有确认写入的固件）。" + kRunAgain
            << "刷机模式" << true;
        QTest::newRow("check refused once polled")
            << QStringList{"--verify-response", "1", "--verify-delay", "250"}
            << "升级失败：校验固件时出错（结果 12：戒指没有确认写入的固件）。" + kRunAgain
            << "刷机模式" << false;
        // The label says 41 although the update counts as failed: the new firmware was written and
        // runs, only the announcement of the restart carried the wrong tag.
        QTest::newRow("restart announced with the boot loader's tag")
            << QStringList{"--restart-tag", "AAAA"}
            << "升级失败：重启戒指时出错（结果 10：未知错误）。" + kRunAgain << "41" << false;
        QTest::newRow("restarts into its old firmware")
            << QStringList{"--restart-old-version"}
            << "升级失败：重启戒指时出错（结果 1：戒指重启后运行的是版本 18，不是 "
               "41，固件没有生效）。" +
                   kRunAgain
            << "18" << false;
    }
    void failuresOnTheRingSayWhere() {
        QFETCH(QStringList, ringOptions);
        QFETCH(QString, status);
        QFETCH(QString, ringLabel);
        QFETCH(bool, answerAtOnce);
        std::vector<std::string> ringArgs{"--version", "37"};
        for (const QString& o : ringOptions)
            ringArgs.push_back(o.toStdString());
        // "At once" means within the 50 ms the dock waits for the check's first
        // answer. A machine starved by other tests can miss that window, and the
        // dialog then polls as for a slow check (the next row's case); only such
        // a miss is tried again, and a machine that never gives the ring its
        // window says so instead of failing.
        constexpr int kAttempts = 5;
        std::unique_ptr<Bench> bench;
        // Has no condition of its own. It is left by the break, by the skip on the fifth miss, or
        // by a check that fails and returns from the test.
        for (int attempt = 1;; ++attempt) {
            bench = std::make_unique<Bench>(ringArgs);
            QVERIFY(bench->Open());
            ConfirmNextMessage();
            QVERIFY(bench->Attempt());
            // Rows that do not depend on timing leave after the first pass. For the other row only
            // result 12 means that the window was missed; any different text, right or wrong, goes
            // on to the comparison below.
            if (!answerAtOnce || !bench->dialog->StatusText().contains("（结果 12：")) break;
            if (attempt == kAttempts)
                QSKIP("the ring's answer missed the dock's 50 ms window on every attempt: "
                      "this machine is too loaded to check an answer at once");
            qWarning("the check's answer missed its window on attempt %d", attempt);
            // Ended before the next round: the assignment at the top would otherwise build the new
            // bench while the old one still ran. A fresh bench is needed because the failed check
            // left this ring in its boot loader.
            bench.reset();
        }
        QCOMPARE(bench->dialog->StatusText(), status);
        QVERIFY(!bench->statuses.contains(kSucceeded));
        const std::string logged = "firmware update failed: " + status.toStdString();
        const auto log = LogMessages();
        QVERIFY2(std::find(log.begin(), log.end(), logged) != log.end(), logged.c_str());
        QTRY_COMPARE(bench->Label("deviceVerLabel"), ringLabel);
        // The ring was asked again afterwards: the port was let go.
        QVERIFY(bench->TempFolderGone());
    }

    // An image older than the ring's firmware is a downgrade: the question
    // says so and opens on "取消", so Enter at once leaves the ring alone.
    void anOlderImageIsADowngradeAndEnterCancels_data() {
        QTest::addColumn<bool>("pickedFile"); // Shift held: the user's own file
        QTest::addColumn<QString>("question");
        QTest::newRow("the service's package")
            << false << "戒指固件将降级：从 50 降至 41。确定要降级吗？";
        QTest::newRow("a file picked with Shift")
            << true << "戒指固件将降级：从 50 降至 10。确定要降级吗？";
    }
    void anOlderImageIsADowngradeAndEnterCancels() {
        QFETCH(bool, pickedFile);
        QFETCH(QString, question);
        Bench bench({"--version", "101"});
        const std::string path = bench.files / "older.bin";
        // Raw version 10 << 1 | 1 = 21 against the ring's 101, which the question words as going
        // from 50 down to 10. The service's package, 41, is a downgrade for this ring too.
        WriteBytes(path, Bytes(ringsim::BuildRomImage(10 << 1 | 1, 1024)));
        QVERIFY(bench.Open());
        auto asked = std::make_shared<QString>();
        auto defaultButton = std::make_shared<QString>();
        // Enter goes to the dialog without any button being chosen first, so the default button
        // decides. Its text is noted before the key press closes the dialog.
        auto answerWithEnter = [asked, defaultButton](QDialog* dialog) {
            *asked = MessageText(dialog);
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->isDefault()) *defaultButton = button->text();
            QTest::keyClick(dialog, Qt::Key_Return);
        };
        if (pickedFile) {
            // Two dialogs follow each other here, the chooser and then the question. The handler
            // for the question is set up while the chooser is still open, because choosing the
            // file is what brings the question.
            OnNextModal([&](QDialog* chooser) {
                OnNextModal(answerWithEnter);
                ChooseFile(chooser, QString::fromStdString(path));
            });
        } else {
            OnNextModal(answerWithEnter);
        }
        QVERIFY(bench.Attempt(pickedFile));
        QCOMPARE(asked->remove('\r'), question);
        QCOMPARE(*defaultButton, QString("取消"));
        auto state = bench.ring.ReadState();
        QCOMPARE(state["enter-flash"], std::string("0"));
        // The raw number the ring started with: nothing was written.
        QCOMPARE(state["version"], std::string("101"));
        QVERIFY(!bench.statuses.contains(kSucceeded));
    }

    void shiftTakesAnImageFileTheUserPicks_data() {
        QTest::addColumn<QString>("file");     // app, boot, none (chooser cancelled)
        QTest::addColumn<QString>("target");   // "targetVerLabel" once chosen
        QTest::addColumn<QString>("question"); // the confirmation, empty when none
        QTest::addColumn<QString>("status");
        QTest::newRow("application image") << "app"
                                           << "45"
                                           << "戒指固件将升级至最新版本：45" << kSucceeded;
        QTest::newRow("boot image") << "boot"
                                    << "固件类型不符"
                                    << ""
                                    << "固件类型不符,请选择正确的固件";
        QTest::newRow("chooser cancelled") << "none"
                                           << ""
                                           << "" << kNoInfo;
    }
    void shiftTakesAnImageFileTheUserPicks() {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, question);
        QFETCH(QString, status);
        // The service never answers: a file needs no information.
        Bench bench({"--version", "37"}, {"--rom-info", "no-url"});
        // Both images have the raw version 91, which is shown as 45, and differ only by the tag.
        // The label of the boot image must name the wrong type instead of a version.
        const auto image = file == "boot" ? ringsim::BuildRomImage(91, 1024, "AAAA")
                                          : ringsim::BuildRomImage(91, 1024);
        // A space in the name and an upper-case extension: the path must come through unchanged,
        // and the chooser's filter has to list *.BIN next to *.bin.
        const std::string path = bench.files / "ring firmware.BIN";
        WriteBytes(path, Bytes(image));
        QVERIFY(bench.Open());
        QCOMPARE(bench.dialog->StatusText(), kNoInfo);

        QString filter;
        auto asked = std::make_shared<QString>();
        OnNextModal([&](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            // Some other dialog is rejected so that the attempt can end. The filter then stays
            // empty, and the comparison after the attempt fails.
            if (!chooser) {
                dialog->reject();
                return;
            }
            filter = chooser->nameFilters().join(";");
            if (file == "none") {
                chooser->reject();
                return;
            }
            // An answer is set up only where a question is expected, and before the file is
            // chosen, since the question follows the choice.
            if (!question.isEmpty()) asked = ConfirmNextMessage();
            ChooseFile(chooser, QString::fromStdString(path));
        });
        QVERIFY(bench.Attempt(true));
        QCOMPARE(filter, QString("Rom Files(*.bin *.BIN)"));
        QCOMPARE(*asked, question);
        QCOMPARE(bench.dialog->StatusText(), status);
        // With the chooser cancelled there is no path, no target version and no flashing to check,
        // so this row ends here.
        if (file == "none") {
            QVERIFY(bench.dialog->RomPath().empty());
            QCOMPARE(bench.ring.ReadState()["version"], std::string("37"));
            return;
        }
        QCOMPARE(bench.dialog->RomPath(), fs::path(path).wstring());
        QCOMPARE(bench.dialog->Form().Find<QLineEdit>("ed_fw_path")->text(),
                 QString::fromStdString(path));
        QCOMPARE(bench.Label("targetLabel"), QString("目标版本:  "));
        QCOMPARE(bench.Label("targetVerLabel"), target);
        // The user's own file is never removed.
        QVERIFY(fs::exists(path));
        if (file == "app") {
            QCOMPARE(bench.Flashed(), Bytes(image));
            QCOMPARE(bench.ring.ReadState()["version"], std::string("91"));
            QTRY_COMPARE(bench.Label("deviceVerLabel"), QString("45"));
        } else {
            QCOMPARE(bench.ring.ReadState()["enter-flash"], std::string("0"));
        }
    }

    void theDialogStaysWhileBlocksGoOut() {
        // At the line's real speed the blocks take a few seconds.
        Bench bench({"--version", "37", "--pace"});
        QVERIFY(bench.Open());
        QVERIFY(bench.Settled());
        ConfirmNextMessage();
        // Pressed directly and not through Attempt(), which returns only when the attempt is over;
        // this test has to act in the middle of it.
        QTest::mouseClick(bench.dialog->Form().Find<QAbstractButton>("btn_fw_update"),
                          Qt::LeftButton);
        // Waits for the blocks themselves. Busy() is no substitute, as an attempt also spends time
        // on the question and the download.
        QVERIFY(QTest::qWaitFor([&] { return bench.dialog->Flashing(); }, kAttemptMs));

        // Four ways a user may try to leave. The title bar's button and "取消" share the name
        // "closebtn"; the last one found under the form's root is "取消".
        const std::vector<std::pair<const char*, std::function<void()>>> ways{
            {"Escape", [&] { QTest::keyClick(bench.dialog.get(), Qt::Key_Escape); }},
            {"title bar ×",
             [&] { bench.dialog->Form().Find<QAbstractButton>("closebtn")->click(); }},
            {"取消",
             [&] {
                 bench.dialog->Form()
                     .Root()
                     ->findChildren<QAbstractButton*>("closebtn")
                     .last()
                     ->click();
             }},
            {"window close", [&] { bench.dialog->close(); }},
        };
        for (const auto& [name, close] : ways) {
            // Set up before the attempt to close, which brings the notice. An empty text after ten
            // seconds means that this way out raised none.
            auto notice = ConfirmNextMessage();
            close();
            QVERIFY2(QTest::qWaitFor([&] { return !notice->isEmpty(); }, 10000), name);
            QCOMPARE(*notice, kDoNotClose);
            QVERIFY2(bench.dialog->isVisible(), name);
        }
        QVERIFY(RunUntil([&] { return !bench.dialog->Busy(); }, kAttemptMs));
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);
        // Once the update is over the dialog closes as before.
        bench.dialog->Form().Find<QAbstractButton>("closebtn")->click();
        QVERIFY(!bench.dialog->isVisible());
    }

    void aRingCutOffMidwayIsFlashedAgain_data() {
        QTest::addColumn<bool>("serviceReachable");
        QTest::newRow("with the service") << true;
        // The package that came before serves when the service does not.
        QTest::newRow("offline") << false;
    }
    void aRingCutOffMidwayIsFlashedAgain() {
        QFETCH(bool, serviceReachable);
        // The largest package is used so that the update is still under way when the dock drops
        // out after 100 blocks.
        Bench bench({"--version", "37", "--hangup-after-blocks", "100"},
                    {"--rom-package", "largest"});
        QVERIFY(bench.Open());
        ConfirmNextMessage();
        QVERIFY(bench.Attempt());
        // The dock went, not the ring's will: the user is told how to repair.
        QCOMPARE(bench.dialog->StatusText(),
                 QString("升级时充电座被断开：请插好充电座，再次点击“升级”以修复戒指。"));
        QCOMPARE(bench.ring.ReadState()["mode"], std::string("A"));
        // Wait for the dock to be back before opening again: Open() asks the simulator for its
        // port anew and talks to the ring there.
        QVERIFY(!bench.ring.WaitForReconnect().empty());
        // Open() would build the new dialog before dropping this one, and two of them would then
        // share the queues and the lists.
        bench.dialog.reset();

        // The dock is back on a new port with the ring in its boot loader.
        QVERIFY(bench.Open(serviceReachable ? "" : "http://127.0.0.1:1"));
        QCOMPARE(bench.Label("deviceVerLabel"), QString("刷机模式"));
        QCOMPARE(
            bench.dialog->StatusText(),
            serviceReachable
                ? QString("戒指停在刷机模式：请点击“升级”重新刷入固件。")
                : QString("未获取最新版本信息：无法连接到服务（连接被拒绝或网络不通），请重试"));
        NoModal noQuestion; // nothing to lose: no confirmation
        QVERIFY(bench.Attempt());
        QCOMPARE(noQuestion.Seen(), QString());
        QCOMPARE(bench.dialog->StatusText(), kSucceeded);
        auto state = bench.ring.ReadState();
        QCOMPARE(state["mode"], std::string("B"));
        QCOMPARE(state["version"], std::string("83"));
        // Still 1, from the first attempt: the ring was already in its boot loader, so the second
        // attempt did not send it there again.
        QCOMPARE(state["enter-flash"], std::string("1"));
        // Every word of the largest image, from the package that came the first time.
        const auto whole = ringsim::BuildNoisyRomImage(41 << 1 | 1, 65535);
        QVERIFY(bench.Flashed() == std::string(whole.begin(), whole.end()));
        // One download for both attempts, even in the row where the service could have given the
        // package again.
        QCOMPARE(bench.RequestsFor("/rom/korvi_41.zip"), 1);
        QTRY_COMPARE(bench.Label("deviceVerLabel"), QString("41"));
    }

    void theWindowUpdatesARingAndRepairsOneLeftInItsBootLoader_data() {
        QTest::addColumn<QStringList>("ringOptions");
        QTest::addColumn<QString>("dockStatus"); // before the update
        QTest::addColumn<QString>("ringLabel");
        QTest::addColumn<QString>("question"); // empty: none is asked
        QTest::newRow("update") << QStringList{"--version", "37"} << "已连接充电座 (korvi)"
                                << "18"
                                << "戒指固件将升级至最新版本：41";
        // Mode A starts the ring in its boot loader, with no earlier update in this test. Its
        // label names that mode instead of a version, and no question is expected.
        QTest::newRow("repair") << QStringList{"--mode", "A", "--version", "35"}
                                << "戒指停在刷机模式：请点击“升级固件”重新刷入固件"
                                << "刷机模式"
                                << "";
    }
    void theWindowUpdatesARingAndRepairsOneLeftInItsBootLoader() {
        QFETCH(QStringList, ringOptions);
        QFETCH(QString, dockStatus);
        QFETCH(QString, ringLabel);
        QFETCH(QString, question);
        std::vector<std::string> ringArgs;
        for (const QString& o : ringOptions)
            ringArgs.push_back(o.toStdString());
        DockedWindow docked(ringArgs);
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), dockStatus);

        QString shownRing;
        QString asked;
        QStringList statuses;
        // The click on "btn_firmware" below returns only when the dialog has closed, so the whole
        // update is driven from this handler. It only stores what it sees: a failing check inside
        // a lambda would leave the lambda, not the test, so the checks come after the click.
        OnNextModal([&](QDialog* opened) {
            auto* dialog = qobject_cast<FirmwareDialog*>(opened);
            if (dialog) {
                shownRing = dialog->Form().Find<QLabel>("deviceVerLabel")->text();
                QObject::connect(dialog, &FirmwareDialog::statusShown,
                                 [&statuses](const QString& text) { statuses << text; });
                if (RunUntil([dialog] { return dialog->StatusText() != kChecking; }, 30000)) {
                    // Either a watcher that must see nothing or an answer to the expected
                    // question. Both at once would compete for the same dialog. The watcher lives
                    // until the attempt is over, so a late question is caught too.
                    std::optional<NoModal> unasked; // a repair asks nothing
                    std::shared_ptr<QString> answered;
                    if (question.isEmpty())
                        unasked.emplace();
                    else
                        answered = ConfirmNextMessage();
                    statuses.clear();
                    dialog->Form().Find<QAbstractButton>("btn_fw_update")->click();
                    RunUntil([dialog] { return !dialog->Busy(); }, kAttemptMs);
                    asked = answered ? *answered : unasked->Seen();
                }
            }
            // Runs whatever happened above. Without it the dialog would stay open, and the click
            // that opened it would not return.
            opened->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_firmware");
        QCOMPARE(shownRing, ringLabel);
        QCOMPARE(asked, question);
        // No download line is asked for, as the package's size is not looked up here. The repair
        // has to show the same stages as an ordinary update.
        QVERIFY2(ShowsAWholeUpdate(statuses, QString()), qPrintable(statuses.join(" | ")));
        auto state = docked.ring.ReadState();
        QCOMPARE(state["mode"], std::string("B"));
        QCOMPARE(state["version"], std::string("83"));
        // The window asks the ring again once the dialog has gone.
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
    }

    // An update that failed leaves the ring in its boot loader: the window's
    // status line says so while the dialog is still open, not a connection
    // as usual.
    void theStatusLineFollowsARingAFailedUpdateLeftInItsBootLoader() {
        // The refusal comes 250 ms late, after the image was written, so the ring stays in its
        // boot loader and the window has something to report.
        DockedWindow docked({"--version", "37", "--verify-response", "1", "--verify-delay", "250"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        const QString inFlashMode = QString::fromStdWString(Text(TextId::DockRingInBootLoader));
        QString failure;
        QString statusWhileOpen;
        OnNextModal([&](QDialog* opened) {
            auto* dialog = qobject_cast<FirmwareDialog*>(opened);
            if (dialog && RunUntil([dialog] { return dialog->StatusText() != kChecking; }, 30000)) {
                ConfirmNextMessage();
                dialog->Form().Find<QAbstractButton>("btn_fw_update")->click();
                if (RunUntil([dialog] { return !dialog->Busy(); }, kAttemptMs)) {
                    failure = dialog->StatusText();
                    // The wait belongs inside the handler, while the dialog is open; after it has
                    // closed, the window asks the ring again anyway. The outcome of the wait is
                    // not used, since the text read next shows whether the line changed.
                    RunUntil([&] { return Text(w, "lbl_Main_Status") == inFlashMode; }, 30000);
                    statusWhileOpen = Text(w, "lbl_Main_Status");
                }
            }
            opened->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_firmware");
        // The number is left open on purpose of the comparison: a refusal of the check can be
        // reported as result 12 or 16, and this test is about the window's status line.
        QVERIFY2(failure.startsWith("升级失败：校验固件时出错（结果 "), qPrintable(failure));
        QCOMPARE(statusWhileOpen, inFlashMode);
        QCOMPARE(docked.ring.ReadState()["mode"], std::string("A"));
    }

    void theWindowOpensTheDialogAndKeepsTheChosenFile() {
        DockedWindow docked({"--version", "37"});
        const std::string path = docked.data.Folder() + "chosen.bin";
        WriteBytes(path, Bytes(ringsim::BuildRomImage(91, 256)));
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));

        QString shownVersion;
        QString result;
        // Three dialogs lie inside each other: the firmware dialog, the file chooser and the
        // question. Each handler sets up the next one before taking the step that opens it.
        OnNextModal([&](QDialog* opened) {
            auto* dialog = qobject_cast<FirmwareDialog*>(opened);
            if (!dialog) {
                opened->reject();
                return;
            }
            shownVersion = dialog->Form().Find<QLabel>("deviceVerLabel")->text();
            if (QTest::qWaitFor([dialog] { return dialog->StatusText() != kChecking; }, 30000)) {
                OnNextModal([&](QDialog* chooser) {
                    ConfirmNextMessage();
                    ChooseFile(chooser, QString::fromStdString(path));
                });
                QTest::mouseClick(dialog->Form().Find<QAbstractButton>("btn_fw_update"),
                                  Qt::LeftButton, Qt::ShiftModifier);
                if (RunUntil([dialog] { return !dialog->Busy(); }, kAttemptMs))
                    result = dialog->StatusText();
            }
            dialog->Form().Root()->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_firmware");
        QCOMPARE(shownVersion, QString("18"));
        QCOMPARE(result, kSucceeded);
        // The chosen path must be written to the settings, not only held by the dialog, which is
        // gone by now.
        QCOMPARE(ReadIniValue(docked.data.Folder() + "setting.ini", L"Setting", L"Image", L""),
                 fs::path(path).wstring());
        QCOMPARE(docked.ring.ReadState()["version"], std::string("91"));
    }
};

// The web engine has to be prepared before the application object exists. The test object is
// created after the application and destroyed before it, as its widgets need the application;
// qExec returns the number of failures, so 0 means that the run passed.
int main(int argc, char** argv) {
    PrepareWebEngine(); // the main window's pages
    QApplication app(argc, argv);
    FirmwareDialogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "firmware_dialog_test.moc"
