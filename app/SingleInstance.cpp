#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexa {

namespace {

/// What a second copy sends; the listener reads no more than this per connection.
constexpr char kForegroundRequest[] = "foreground\n";
constexpr qsizetype kRequestSize = sizeof kForegroundRequest - 1;

} // namespace

QString instanceDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    return cache;
}

InstanceMarker::InstanceMarker(const QString& directory, const QString& name) {
    const QByteArray path = QDir(directory).filePath(name + QStringLiteral(".lock")).toLocal8Bit();
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Created;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::AlreadyExists;
    }
}

InstanceMarker::~InstanceMarker() { release(); }

void InstanceMarker::release() {
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file gives up the lock; the file itself stays,
        // so that every copy locks the same file.
        ::close(fd_);
        fd_ = -1;
    }
}

QString foregroundSocketPath(const QString& directory, const QString& className) {
    return QDir(directory).filePath(className + QStringLiteral(".socket"));
}

bool requestForeground(const QString& socketPath) {
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Non-blocking: a running copy that is busy must not hold this one up.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        sent = ::send(fd, kForegroundRequest, kRequestSize, MSG_NOSIGNAL) == kRequestSize;
    }
    ::close(fd);
    return sent;
}

ForegroundListener::ForegroundListener(const QString& socketPath, QObject* parent)
    : QObject(parent), server_(std::make_unique<QLocalServer>()) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
        // Without the socket a second copy finds no window and ends silently; this copy runs on.
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
            connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
                if (connection->bytesAvailable() < kRequestSize) {
                    return; // the rest is on its way
                }
                const QByteArray request = connection->read(kRequestSize);
                connection->disconnectFromServer();
                if (request == QByteArray(kForegroundRequest, kRequestSize)) {
                    emit foregroundRequested();
                }
            });
        }
    });
}

ForegroundListener::~ForegroundListener() = default;

bool ForegroundListener::listening() const { return server_->isListening(); }

void ForegroundListener::close() { server_->close(); }

} // namespace vexa
