// Tells the desktop something through its notification service
// (org.freedesktop.Notifications on the session bus), for a sync that ends
// while the user is not looking at the window. Without a session bus or a
// notification service nothing is shown; the log says why.
#pragma once

#include <QObject>
#include <QString>

namespace korvi {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr) : QObject(parent) {}

    // Sends the notification without waiting for the service's answer.
    // False when there is no session bus to send it on.
    bool Notify(const QString& summary, const QString& body);

signals:
    // The service's answer: the notification's id, or 0 with the error's
    // name when it could not be shown.
    void answered(uint id, const QString& error);
};

} // namespace korvi
