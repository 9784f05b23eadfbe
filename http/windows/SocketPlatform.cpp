#include "SocketPlatform.h"

#include "WindowsText.h"

namespace vexa {

void prepareListeningSocket(asio::ip::tcp::acceptor&, asio::error_code& error) { error.clear(); }

std::string socketErrorText(const asio::error_code& error) {
    if (error.category() == asio::system_category()) {
        std::string text = systemErrorText(static_cast<unsigned long>(error.value()));
        if (!text.empty()) {
            return text;
        }
    }
    return error.message();
}

} // namespace vexa
