/*
 * Covers what the sockets need from the system: address reuse for listening, error texts and the
 * process's open descriptor limit, with no state of its own.
 */
#include "SocketPlatform.h"

#include <cerrno>
#include <limits>
#include <sys/resource.h>

namespace vexa {

void prepareListeningSocket(asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
}

std::string socketErrorText(const asio::error_code& error) { return error.message(); }

bool isDescriptorShortage(const asio::error_code& error) {
    // ENFILE (the whole system's table is full) has no asio name, so its raw value is compared,
    // which means errno only in the system category.
    return error == asio::error::no_descriptors ||
           (error.category() == asio::system_category() && error.value() == ENFILE);
}

void raiseOpenFileLimit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit); // an unlimited hard limit is refused: the soft one stays
    }
}

std::size_t openFileLimit() noexcept {
    rlimit limit{};
    // Failure, no limit and an unrepresentable limit all give the largest size_t.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > std::numeric_limits<std::size_t>::max()) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace vexa
