#pragma once

#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>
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

} // namespace vexa
