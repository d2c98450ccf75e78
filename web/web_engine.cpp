#include "web/web_engine.h"

#include "platform/process_end.h"
#include "platform/process_scan.h"
#include "shell/log_file.h"
#include "web/engine_messages.h"
#include "web/web_part.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

QT_BEGIN_NAMESPACE
// Qt GUI exports these (Qt WebEngine declares them the same way): the OpenGL
// context that every other context of the program shares.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace korvi {

namespace {

QOpenGLContext* deferredShareContext = nullptr;
bool started = false;
WebPart* part = nullptr;
QString partError;

void ForgetShareContext() {
    if (qt_gl_global_share_context() == deferredShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete deferredShareContext;
    deferredShareContext = nullptr;
}

// Adds a switch to the engine's Chromium flags, after the user's own.
void AddChromiumFlag(const char* flag) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(flag)) return;
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

// Where the module is, next to the program: in the build tree
// (build/bin/korvi, build/lib/libkorvi-web.so) and as installed
// (/usr/bin/korvi, /usr/lib/<multiarch>/korvi/libkorvi-web.so).
std::vector<std::filesystem::path> ModulePlaces() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const auto folder = program.parent_path();
    return {folder / ".." / "lib" / "libkorvi-web.so",
            folder / ".." / KORVI_INSTALL_LIBDIR / "korvi" / "libkorvi-web.so"};
}

} // namespace

void PrepareWebEngine() {
    // Chromium refuses to run its sandbox as root; everyone else keeps it.
    const bool root = ::geteuid() == 0;
    if (root) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const bool sandboxOff =
        root || qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0 ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
    // The engine's helper processes, added to the user's own flags. Its GPU
    // and network work run inside the program, so the zygote for processes
    // without a sandbox would only hold ~50 MiB. Without a sandbox the
    // renderers need no zygote at all (the sandbox does: it stays for users).
    AddChromiumFlag("--no-unsandboxed-zygote");
    if (sandboxOff) AddChromiumFlag("--no-zygote");
    // The pages are drawn in software (the web part says why); without this,
    // Qt's xcb platform would load the OpenGL driver for its GLX integration
    // as soon as the QApplication starts. A user's choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Qt WebEngine wants one OpenGL context that all others share, set
    // before the QApplication exists. Set unmade, Qt leaves it alone; the web
    // part makes it only where the pages are drawn with OpenGL.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!qt_gl_global_share_context()) {
        deferredShareContext = new QOpenGLContext;
        qt_gl_set_global_share_context(deferredShareContext);
        qAddPostRoutine(ForgetShareContext);
    }
}

WebPart* LoadWebPart() {
    if (part || !partError.isEmpty()) return part;
    SendEngineMessagesToLog();
    for (const auto& place : ModulePlaces()) {
        if (!std::filesystem::exists(place)) continue;
        // Never unloaded: the engine lives as long as the program.
        void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            partError = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        auto entry = reinterpret_cast<WebPartEntry>(::dlsym(module, kWebPartEntryName));
        part = entry ? entry() : nullptr;
        if (!part) partError = QStringLiteral("%1 has no web part").arg(place.c_str());
        return part;
    }
    partError = QStringLiteral("libkorvi-web.so is not installed next to the program");
    return nullptr;
}

QString WebPartError() {
    return partError;
}

bool WebEngineStarted() {
    return started;
}

void NoteWebEngineStarted() {
    started = true;
}

namespace {

// Whether the process runs Qt WebEngine's helper program.
bool IsEngineHelper(int pid) {
    std::error_code ec;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && exe.filename() == "QtWebEngineProcess";
}

} // namespace

void EndWebEngineProcesses() {
    if (!started) return;
    // The engine's own: its zygote and the renderers under it, by their
    // program, so that nothing else the program's children may have started
    // (a browser a page handed an address to, one day) is ever ended here.
    std::vector<int> helpers = ProcessDescendants(static_cast<int>(::getpid()));
    helpers.erase(std::remove_if(helpers.begin(), helpers.end(),
                                 [](int pid) { return !IsEngineHelper(pid); }),
                  helpers.end());
    if (helpers.empty()) return;
    // The renderers were asked to end by the engine, and the zygote ends on
    // SIGTERM; after two seconds the engine itself would have killed a
    // renderer that does not end.
    const ProcessesEnded ended =
        EndProcesses(helpers, std::chrono::seconds(2), std::chrono::seconds(2));
    LogFile::GetInstance().LogA(
        "web engine's helper processes ended: %d, %d of them killed, %d left",
        ended.asked + ended.killed, ended.killed, ended.left);
}

void ClearEngineCookies() {
    // The profile is off the record: its cookies live in the engine's memory
    // only, so an engine that never started has none to forget.
    if (started && part) part->ClearCookies();
}

} // namespace korvi
