#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace vexa {

/// Turns SIGTERM, SIGHUP and SIGINT (the end of the session, a shutdown, a terminal closing) into
/// the Qt signal `received`, delivered on the thread that runs the event loop. One object at a
/// time; the previous handlers come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vexa
