#include "Transport.h"

#include <asio/write.hpp>

namespace vexa {
namespace {

class PlainTransport final : public Transport {
public:
    explicit PlainTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    void start(DoneHandler ready) override { ready({}); }
    void readSome(asio::mutable_buffer buffer, ReadHandler handler) override {
        socket_.async_read_some(buffer, std::move(handler));
    }
    void write(std::vector<asio::const_buffer> buffers, DoneHandler handler,
               ProgressHandler progressed) override {
        asio::async_write(
            socket_, buffers, reportingProgress(std::move(progressed)),
            [handler = std::move(handler)](const asio::error_code& error, std::size_t) { handler(error); });
    }
    void finishSending() override {
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    }
    void close() override {
        asio::error_code ignored;
        socket_.close(ignored);
    }
    void abort() override {
        asio::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }

private:
    asio::ip::tcp::socket socket_;
};

} // namespace

std::unique_ptr<Transport> makePlainTransport(asio::ip::tcp::socket socket) {
    return std::make_unique<PlainTransport>(std::move(socket));
}

} // namespace vexa
