#include "SocketPlatform.h"

#include "WindowsText.h"

#include <limits>
#include <windows.h>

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

bool isDescriptorShortage(const asio::error_code& error) {
    return error == asio::error::no_descriptors ||
           (error.category() == asio::system_category() && error.value() == ERROR_TOO_MANY_OPEN_FILES);
}

void raiseOpenFileLimit() noexcept {}

std::size_t openFileLimit() noexcept { return std::numeric_limits<std::size_t>::max(); }

} // namespace vexa
