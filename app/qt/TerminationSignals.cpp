#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vexa {

namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

/// The write end of the signal pipe; the handler may only do async-signal-safe work.
volatile std::sig_atomic_t writeFd = -1;
struct sigaction previous[kSignals.size()];

void onSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    const int saved = errno;
    (void)::write(writeFd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) {
        throw std::runtime_error(std::string("socketpair failed for the termination signals: ") +
                                 std::strerror(errno));
    }
    writeFd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(fds_[1], &byte, 1) == 1) {
            emit received(byte);
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &previous[i]) != 0) {
            const int error = errno;
            const int failed = kSignals[i];
            // The destructor does not run for a constructor that throws: undo what was done here.
            while (i-- > 0) {
                (void)::sigaction(kSignals[i], &previous[i], nullptr);
            }
            notifier_.reset();
            writeFd = -1;
            ::close(fds_[0]);
            ::close(fds_[1]);
            throw std::runtime_error("sigaction failed for signal " + std::to_string(failed) + ": " +
                                     std::strerror(error));
        }
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // Putting back a handler that was in place cannot fail; nothing is left to do if it did.
        (void)::sigaction(kSignals[i], &previous[i], nullptr);
    }
    notifier_.reset();
    writeFd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

} // namespace vexa
