#pragma once

#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <string>

namespace vexa {

/// Sets the platform's options on a listening socket that is open but not yet bound. POSIX:
/// SO_REUSEADDR, which there only allows binding over connections in TIME_WAIT (a port that
/// is listened on still refuses). Windows: nothing, since SO_REUSEADDR would let the socket
/// take a port another program listens on; exclusive use is the default.
void prepareListeningSocket(asio::ip::tcp::acceptor& acceptor, asio::error_code& error);

/// The system's text for a socket error: strerror's on POSIX, the Winsock error's text in
/// the user's language (as UTF-8) on Windows.
std::string socketErrorText(const asio::error_code& error);

/// Whether an accept failed because the system has no descriptor left for the connection: asio's
/// no_descriptors (EMFILE, WSAEMFILE) on every platform, and what the platform reports besides:
/// ENFILE (the system-wide table is full) on POSIX; ERROR_TOO_MANY_OPEN_FILES on Windows, which
/// Winsock gives for the accept's socket once sockets have run out.
bool isDescriptorShortage(const asio::error_code& error);

/// Raises the process's soft limit of open descriptors to its hard limit, so that a service is
/// not held to the small default of a login session. POSIX: RLIMIT_NOFILE (left as it is when
/// it cannot be raised). Windows: nothing, sockets are not counted against such a limit.
/// The programs call it at their start; the server itself only reads the limit.
void raiseOpenFileLimit() noexcept;
/// The soft limit of open descriptors in force; the largest size_t where there is none.
std::size_t openFileLimit() noexcept;

} // namespace vexa
