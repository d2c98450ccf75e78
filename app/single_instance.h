// One korvi per user: a lock file held for the whole run, and a local socket
// through which a second start asks the running window to come to the front.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace korvi {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: "korvi"; the lock and the socket are per user.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one instance; then it listens for raise
    // requests. False when another instance runs: that one has been asked to
    // raise its window (when it listens already).
    bool Acquire();

signals:
    void raiseRequested();

private:
    QString lockPath_;
    QString serverName_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace korvi
