#include "SingleInstance.h"

#include "CallbackGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexa {

namespace {

/// What a second copy sends: the request alone, or the request, a space and the token, each
/// ended by a new line. The listener reads no more than the longest request per connection.
constexpr char kForegroundRequest[] = "foreground";
constexpr qsizetype kRequestWordSize = sizeof kForegroundRequest - 1;
constexpr qsizetype kMaxRequestSize = kRequestWordSize + 1 + kMaxActivationTokenSize + 1;

/// The token of a request line (its new line included), or nullopt when the line is no request.
std::optional<QByteArray> requestToken(const QByteArray& line) {
    if (!line.startsWith(kForegroundRequest) || !line.endsWith('\n')) {
        return std::nullopt;
    }
    const QByteArray rest = line.mid(kRequestWordSize, line.size() - kRequestWordSize - 1);
    if (rest.isEmpty()) {
        return QByteArray();
    }
    if (rest.startsWith(' ') && isValidActivationToken(rest.mid(1))) {
        return rest.mid(1);
    }
    return std::nullopt;
}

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

bool isValidActivationToken(const QByteArray& token) {
    return !token.isEmpty() && token.size() <= kMaxActivationTokenSize &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

QByteArray takeActivationToken() {
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return isValidActivationToken(token) ? token : QByteArray();
}

QString foregroundSocketPath(const QString& directory, const QString& className) {
    return QDir(directory).filePath(className + QStringLiteral(".socket"));
}

bool requestForeground(const QString& socketPath, const QByteArray& activationToken) {
    QByteArray request(kForegroundRequest);
    if (isValidActivationToken(activationToken)) {
        request += ' ' + activationToken;
    }
    request += '\n';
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
        // Far smaller than a socket's buffer: it goes in one piece or not at all.
        sent = ::send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) ==
               request.size();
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
            // A connection whose handling fails is dropped; the listener goes on with the next.
            guardedCallback([&] { watch(connection); },
                            [connection](const std::string&) { connection->abort(); });
        }
    });
}

void ForegroundListener::watch(QLocalSocket* connection) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
        guardedCallback([&] { readRequest(connection); },
                        [connection](const std::string&) { connection->abort(); });
    });
}

void ForegroundListener::readRequest(QLocalSocket* connection) {
    if (!connection->canReadLine() && connection->bytesAvailable() < kMaxRequestSize) {
        return; // the rest is on its way
    }
    // readLine keeps a byte of its maximum for a terminating NUL.
    const QByteArray line = connection->readLine(kMaxRequestSize + 1);
    if (const std::optional<QByteArray> token = requestToken(line)) {
        emit foregroundRequested(*token);
    }
    // Closed only once the request has been handled: a sender that waits for the end of the
    // connection knows the window has done what it does.
    connection->disconnectFromServer();
}

ForegroundListener::~ForegroundListener() = default;

bool ForegroundListener::listening() const { return server_->isListening(); }

void ForegroundListener::close() { server_->close(); }

} // namespace vexa
