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

    enum class Start {
        Acquired, // this process is the one instance; it listens for raise requests
        Raised,   // another instance runs and has raised its window
        Blocked,  // another holds the lock but has not answered for 10 s
    };
    // Another instance that holds the lock but does not answer (starting, or
    // closing: waiting for the keyring, a sync winding down) is waited for,
    // up to 10 s, asking it again meanwhile.
    Start Acquire();
    // The loop has ended: raise requests are no longer answered, so a start
    // from now on waits for this instance's end instead.
    void StopListening();

signals:
    void raiseRequested();

private:
    void Listen();
    // True when the running instance took a raise request.
    bool AskToRaise();

    QString lockPath_;
    QString serverName_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace korvi
