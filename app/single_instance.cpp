#include "app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvi {

namespace {

// A folder only this user may use: a real directory (not a link) owned by
// the user, closed to others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Where the lock and the raise socket live, both in the one folder every
// start of this user finds whatever its environment: $XDG_RUNTIME_DIR when it
// is this user's, else the login's runtime folder /run/user/UID (which ssh and
// sudo starts find too, without the variable), else /tmp/korvi-UID, made
// private. Empty when none can be had.
std::string InstanceFolder() {
    const std::string uid = std::to_string(::getuid());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && IsPrivateFolder(runtime))
        return runtime;
    if (IsPrivateFolder("/run/user/" + uid)) return "/run/user/" + uid;
    const std::string fallback = "/tmp/korvi-" + uid;
    ::mkdir(fallback.c_str(), 0700);
    return IsPrivateFolder(fallback) ? fallback : std::string();
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const QString folder = QString::fromStdString(InstanceFolder());
    const QString user = QString::number(::getuid());
    if (folder.isEmpty()) return; // no place both starts agree on: this one runs
    lockPath_ = folder + "/" + name + "-" + user + ".lock";
    serverName_ = folder + "/" + name + "-" + user + ".socket";
}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_); // releases the lock
}

SingleInstance::Start SingleInstance::Acquire() {
    if (lockPath_.isEmpty()) return Start::Acquired;
    lockFd_ = ::open(lockPath_.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return AskToRaise() ? Start::Raised : Start::Acquired;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Start start = Start::Blocked;
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            Listen();
            return Start::Acquired;
        }
        if (AskToRaise()) {
            start = Start::Raised;
            break;
        }
        if (std::chrono::steady_clock::now() >= giveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(lockFd_);
    lockFd_ = -1;
    return start;
}

void SingleInstance::Listen() {
    // A socket left by a crashed run is stale: we hold the lock now.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("raise")) emit raiseRequested();
                peer->disconnectFromServer(); // the answer: the request was taken
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    server_->listen(serverName_);
}

bool SingleInstance::AskToRaise() {
    // An instance that is starting (not listening yet) or closing (its loop
    // over) takes no request: the connection fails or is never answered.
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(500)) return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(500);
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(1000);
}

void SingleInstance::StopListening() {
    if (server_) server_->close();
}

} // namespace korvi
