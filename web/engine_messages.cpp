#include "web/engine_messages.h"

#include "shell/log_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvi {

namespace {

QtMessageHandler previous = nullptr;
QThread* uiThread = nullptr;
std::atomic<bool> engineStarted{false};
std::atomic<int> engineSpeaking{0};

// Qt WebEngine's categories (qt.webenginecontext, qt.webengine.*) and the
// pages' console ("js").
bool EngineCategory(const char* category) {
    if (!category) return false;
    return std::strncmp(category, "qt.webengine", 12) == 0 || std::strcmp(category, "js") == 0;
}

const char* Kind(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool ownCategory = EngineCategory(context.category);
    const bool unnamed = !context.category || std::strcmp(context.category, "default") == 0;
    // Of no category, on the UI thread while the engine starts or ends, or
    // on any other thread once it runs: the program's own threads say
    // nothing through Qt, the engine's (its GPU thread among them) do.
    const bool engine =
        ownCategory || (unnamed && engineStarted.load() &&
                        (engineSpeaking.load() > 0 || QThread::currentThread() != uiThread));
    if (!engine || type == QtFatalMsg) {
        if (previous)
            previous(type, context, message);
        else // Qt's own way, as without a handler
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // One log line for each line of the message (the start-up report has
    // many); empty ones say nothing.
    const QByteArray category = ownCategory ? QByteArray(" ") + context.category : QByteArray();
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty()) continue;
        LogFile::GetInstance().LogA("web engine%s (%s): %s", category.constData(), Kind(type),
                                    text.toUtf8().constData());
    }
}

// Whether the user's flags speak of Chromium's logging.
bool UserChoseChromiumLogging(const QByteArray& flags) {
    for (const char* flag :
         {"--enable-logging", "--disable-logging", "--log-level", "--v=", "--vmodule"})
        if (flags.contains(flag)) return true;
    return false;
}

} // namespace

void SendEngineMessagesToLog() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    uiThread = QThread::currentThread();
    previous = qInstallMessageHandler(Handle);
    // Chromium writes straight to standard error, in this process and in its
    // helpers (which are given the same switches); only a fatal error still
    // does, as it ends the program.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (UserChoseChromiumLogging(flags)) return;
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--disable-logging --log-level=3");
}

EngineSpeaks::EngineSpeaks() {
    engineSpeaking.fetch_add(1);
    engineStarted = true;
}

EngineSpeaks::~EngineSpeaks() {
    engineSpeaking.fetch_sub(1);
}

} // namespace korvi
