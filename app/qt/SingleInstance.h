#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vexa {

/// The name of the marker whose holder is the running copy.
inline constexpr const char* kInstanceMarkerName = "VexaHost";
/// The name under which the running copy's main window takes foreground requests.
inline constexpr const char* kMainWindowClassName = "TfrmVexaForm";

/// The directory of the marker and the foreground socket: $XDG_RUNTIME_DIR (private to the user
/// and emptied at logout), else the user's cache directory.
QString instanceDirectory();

/// The single-instance marker: an exclusive lock on the file "<name>.lock" in a directory. The
/// lock goes with the process, so a copy that crashed never blocks a new start.
class InstanceMarker {
public:
    enum class State {
        Created,       ///< this copy holds the marker: it is the first
        AlreadyExists, ///< another copy holds it
        Unavailable,   ///< the marker could not be made at all; the copy runs as if it were the first
    };

    /// Creates or opens the marker and tries to take it, without waiting.
    InstanceMarker(const QString& directory, const QString& name);
    /// Releases the marker (when held) and closes it.
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    State state() const { return state_; }
    /// Releases and closes now; the destructor then does nothing.
    void release();

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

/// The socket path of the window that takes foreground requests under `className`.
QString foregroundSocketPath(const QString& directory, const QString& className);

/// The longest activation token a foreground request carries; longer ones are not sent.
inline constexpr qsizetype kMaxActivationTokenSize = 512;

/// True when `token` can travel in a foreground request: 1 to kMaxActivationTokenSize printable
/// ASCII characters other than the space.
bool isValidActivationToken(const QByteArray& token);

/// The activation token the launcher gave this process in $XDG_ACTIVATION_TOKEN, which is then
/// taken out of the environment, so that no program started from here uses it again; empty when
/// there is none or it cannot travel in a foreground request.
QByteArray takeActivationToken();

/// Asks the running copy's window to come to the foreground: connects to its socket and sends the
/// request ("foreground\n", or "foreground TOKEN\n" with a valid activation token, which the
/// running copy may use to take the focus), without waiting for the window. False when no window
/// listens there. An invalid token is left out.
bool requestForeground(const QString& socketPath, const QByteArray& activationToken = {});

/// The running copy's end of foreground requests: listens on the socket (replacing a stale one
/// left by a copy that crashed, which is safe while the marker is held) and emits
/// foregroundRequested for each request that arrives, with its activation token (empty when the
/// request has none), and closes the connection after its handlers have returned. Anything else
/// sent there is dropped, and so is a connection whose handling (a handler included) fails.
class ForegroundListener : public QObject {
    Q_OBJECT
public:
    explicit ForegroundListener(const QString& socketPath, QObject* parent = nullptr);
    ~ForegroundListener() override;

    /// True while the socket listens.
    bool listening() const;
    /// Stops listening and removes the socket.
    void close();

signals:
    void foregroundRequested(const QByteArray& activationToken);

private:
    void watch(QLocalSocket* connection);
    void readRequest(QLocalSocket* connection);

    std::unique_ptr<QLocalServer> server_;
};

} // namespace vexa
