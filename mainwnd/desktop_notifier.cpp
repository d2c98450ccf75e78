/*
 * Sends a notification as an asynchronous D-Bus call and turns the reply into one answered signal,
 * carrying either the id or 0 and the error's name. A missing bus connection takes another way
 * out: it is logged and returned as false, and no signal follows.
 */
#include "mainwnd/desktop_notifier.h"

#include "shell/log_file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace korvi {

namespace {

// Used twice in the call: as the service's name on the bus and as the interface that holds the
// method.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
constexpr int kDefaultTimeout = -1; // the desktop decides how long it shows

} // namespace

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LogFile::GetInstance().LogA("notification not shown: no session bus (%s)",
                                    bus.lastError().message().toUtf8().constData());
        return false;
    }
    // The argument types make up the call's signature, so the 0 is passed as uint: a plain int
    // would not match the method.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kService), QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    call << QStringLiteral("korvi") << uint(0) << QStringLiteral("org.korvi.Korvi") << summary
         << body << QStringList() << QVariantMap() << kDefaultTimeout;
    // Never waited for: a service that is slow to start must not stop the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                // Deleted later, since this runs inside the watcher's own signal.
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    LogFile::GetInstance().LogA("notification not shown: %s",
                                                reply.error().name().toUtf8().constData());
                    emit answered(0, reply.error().name());
                    return;
                }
                emit answered(reply.value(), QString());
            });
    return true;
}

} // namespace korvi
