#include "SocketPlatform.h"

namespace vexa {

void prepareListeningSocket(asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
}

std::string socketErrorText(const asio::error_code& error) { return error.message(); }

} // namespace vexa
