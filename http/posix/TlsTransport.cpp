// TLS through asio's OpenSSL streams.
#include "ServerOptions.h"
#include "TlsThreads.h"
#include "Transport.h"

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace vexa {
namespace {

using asio::ip::tcp;

/// The failures OpenSSL queued on this thread, first to last; the queue is emptied.
std::vector<unsigned long> takeOpenSslErrors() {
    std::vector<unsigned long> codes;
    while (const unsigned long code = ERR_get_error()) {
        codes.push_back(code);
    }
    return codes;
}

/// The reason of the first queued failure (the cause; later ones are the callers' summaries), or
/// `fallback`.
std::string openSslReason(const std::vector<unsigned long>& codes, const std::string& fallback) {
    const char* reason = codes.empty() ? nullptr : ERR_reason_error_string(codes.front());
    return reason != nullptr ? reason : fallback;
}

bool hasReason(const std::vector<unsigned long>& codes, int library, int reason) {
    return std::any_of(codes.begin(), codes.end(), [library, reason](unsigned long code) {
        return ERR_GET_LIB(code) == library && ERR_GET_REASON(code) == reason;
    });
}

/// The TLS stream of one connection, on a strand of TlsThreads; what it has done is posted to
/// the event thread's executor. Shared by the transport and the work queued for it, so that the
/// work can finish after the connection has let go of it.
struct TlsChannel {
    TlsChannel(tcp::socket socket, asio::ssl::context& context, asio::io_context& threads)
        : strand(asio::make_strand(threads)), stream(std::move(socket), context), timer(strand) {}

    asio::strand<asio::io_context::executor_type> strand;
    asio::ssl::stream<tcp::socket> stream;
    asio::steady_timer timer;
};

/// The socket moved to the TLS threads' event loop (the system's socket stays the same).
tcp::socket onThreads(tcp::socket socket, asio::io_context& threads) {
    const tcp::socket::protocol_type protocol = socket.local_endpoint().protocol();
    tcp::socket moved(threads);
    moved.assign(protocol, socket.release());
    return moved;
}

class TlsTransport final : public Transport {
public:
    TlsTransport(tcp::socket socket, asio::ssl::context& context, TlsThreads& threads)
        : events_(socket.get_executor()),
          channel_(std::make_shared<TlsChannel>(onThreads(std::move(socket), threads.io()), context,
                                                threads.io())) {
        // TLS writes the head and the picture as separate records; without this the last part of
        // the picture waits for the client's delayed acknowledgement (tens of milliseconds).
        asio::error_code ignored;
        channel_->stream.next_layer().set_option(tcp::no_delay(true), ignored);
    }

    ~TlsTransport() override { close(); }
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    void start(DoneHandler ready) override {
        if (!channel_) {
            return aborted(std::move(ready));
        }
        onChannel([events = events_, ready = std::move(ready)](
                      TlsChannel& channel, const std::shared_ptr<TlsChannel>& kept) mutable {
            // A client that never finishes the handshake (plain HTTP, nothing, or a stall) is cut off.
            channel.timer.expires_after(kTlsHandshakeTime);
            channel.timer.async_wait([kept](const asio::error_code& error) {
                if (!error) {
                    asio::error_code ignored;
                    kept->stream.next_layer().close(ignored);
                }
            });
            channel.stream.async_handshake(
                asio::ssl::stream_base::server,
                asio::bind_executor(channel.strand, [kept, events, ready = std::move(ready)](
                                                        const asio::error_code& error) mutable {
                    kept->timer.cancel();
                    asio::post(events, [ready = std::move(ready), error] { ready(error); });
                }));
        });
    }

    void readSome(asio::mutable_buffer buffer, ReadHandler handler) override {
        if (!channel_) {
            asio::post(events_,
                       [handler = std::move(handler)] { handler(asio::error::operation_aborted, 0); });
            return;
        }
        onChannel([events = events_, buffer, handler = std::move(handler)](
                      TlsChannel& channel, const std::shared_ptr<TlsChannel>& kept) mutable {
            channel.stream.async_read_some(
                buffer, asio::bind_executor(channel.strand,
                                            [kept, events, handler = std::move(handler)](
                                                const asio::error_code& error, std::size_t length) mutable {
                                                asio::post(events, [handler = std::move(handler), error,
                                                                    length] { handler(error, length); });
                                            }));
        });
    }

    void write(std::vector<asio::const_buffer> buffers, DoneHandler handler,
               ProgressHandler progressed) override {
        if (!channel_) {
            return aborted(std::move(handler));
        }
        onChannel([events = events_, buffers = std::move(buffers), handler = std::move(handler),
                   progressed = std::move(progressed)](TlsChannel& channel,
                                                       const std::shared_ptr<TlsChannel>& kept) mutable {
            asio::async_write(
                channel.stream, buffers, reportingProgress(std::move(progressed)),
                asio::bind_executor(channel.strand, [kept, events, handler = std::move(handler)](
                                                        const asio::error_code& error, std::size_t) mutable {
                    asio::post(events, [handler = std::move(handler), error] { handler(error); });
                }));
        });
    }

    void finishSending() override {
        onChannel([](TlsChannel& channel, const std::shared_ptr<TlsChannel>&) {
            asio::error_code ignored;
            channel.stream.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    void close() override { closeChannel(false); }
    void abort() override { closeChannel(true); }

private:
    void closeChannel(bool reset) {
        if (!channel_) {
            return;
        }
        // Let go at once: only the work queued still holds the channel, so that nothing of the
        // TLS threads' event loop outlives it in the connection.
        const std::shared_ptr<TlsChannel> channel = std::move(channel_);
        asio::post(channel->strand, [channel, reset] {
            asio::error_code ignored;
            channel->timer.cancel();
            if (reset) {
                channel->stream.next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
            }
            channel->stream.next_layer().close(ignored);
        });
    }

    /// After close(): the step ends at once, its handler told so on the event thread.
    void aborted(DoneHandler handler) {
        asio::post(events_, [handler = std::move(handler)] { handler(asio::error::operation_aborted); });
    }

    /// Runs `step` on the channel's strand (nothing after close()).
    template <typename Step>
    void onChannel(Step step) {
        if (!channel_) {
            return;
        }
        asio::post(channel_->strand,
                   [channel = channel_, step = std::move(step)]() mutable { step(*channel, channel); });
    }

    asio::any_io_executor events_;
    std::shared_ptr<TlsChannel> channel_;
};

/// TLS 1.2 suites offered: forward secrecy (ECDHE) and authenticated encryption (GCM, ChaCha20-
/// Poly1305) only; no static-RSA key exchange, no CBC, no SHA-1. TLS 1.3's own suites are all AEAD.
constexpr const char* kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
/// Key exchange groups, most preferred first.
constexpr const char* kGroups = "X25519:P-256:P-384";

/// Refuses a private key that others can read or anyone but its owner and group can change.
/// Group reading stays allowed (Debian's ssl-cert group keeps keys at 640), as for the password file.
void checkPrivate(const std::string& file, const struct stat& status) {
    if ((status.st_mode & (S_IRWXO | S_IWGRP | S_IXGRP)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw std::runtime_error("TLS key " + file + " can be read or written by other users (mode " + mode +
                                 "); make it private: chmod 600 " + file);
    }
}

/// The first bytes of the file; fails with the system's reason when it cannot be opened (OpenSSL
/// would only say "system lib"). A private key (`privateKey`) must also be private to its owner.
std::string readStart(const std::string& what, const std::string& file, bool privateKey) {
    std::FILE* opened = std::fopen(file.c_str(), "rb");
    if (opened == nullptr) {
        throw std::runtime_error(what + " " + file + ": " + std::strerror(errno));
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(opened, std::fclose);
    struct stat status {};
    if (::fstat(::fileno(opened), &status) != 0) {
        throw std::runtime_error(what + " " + file + ": " + std::strerror(errno));
    }
    if (privateKey) {
        checkPrivate(file, status);
    }
    std::string start(4096, '\0');
    start.resize(std::fread(start.data(), 1, start.size(), opened));
    return start;
}

class OpenSslContext final : public TlsContext {
public:
    OpenSslContext(const std::string& certificateFile, const std::string& keyFile)
        : context_(asio::ssl::context::tls_server) {
        SSL_CTX* native = context_.native_handle();
        ERR_clear_error();
        if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
            throw std::runtime_error("TLS: cannot require TLS 1.2: " +
                                     openSslReason(takeOpenSslErrors(), "unknown error"));
        }
        if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
            throw std::runtime_error("TLS: cannot choose the TLS 1.2 ciphers: " +
                                     openSslReason(takeOpenSslErrors(), "unknown error"));
        }
        if (SSL_CTX_set1_groups_list(native, kGroups) != 1) {
            throw std::runtime_error("TLS: cannot choose the key exchange groups: " +
                                     openSslReason(takeOpenSslErrors(), "unknown error"));
        }
        SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                        SSL_OP_CIPHER_SERVER_PREFERENCE);
        // Idle connections (any number may wait for their request) give their record buffers back.
        SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
        // An encrypted key would make OpenSSL ask for its passphrase on the terminal; a service has
        // nobody to type it, so the empty passphrase is given and the load fails with a reason.
        SSL_CTX_set_default_passwd_cb(native, [](char*, int, int, void*) { return 0; });
        readStart("TLS certificate", certificateFile, false);
        if (readStart("TLS key", keyFile, true).find("ENCRYPTED") != std::string::npos) {
            throw std::runtime_error("TLS key " + keyFile +
                                     " is encrypted, and a service has nobody to type its passphrase; "
                                     "give it unencrypted (openssl pkey -in KEY -out PLAIN-KEY) and private");
        }
        if (SSL_CTX_use_certificate_chain_file(native, certificateFile.c_str()) != 1) {
            throw std::runtime_error("TLS certificate " + certificateFile + ": " +
                                     openSslReason(takeOpenSslErrors(), "cannot be read") +
                                     " (expected a PEM certificate chain)");
        }
        if (SSL_CTX_use_PrivateKey_file(native, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            const std::vector<unsigned long> errors = takeOpenSslErrors();
            // OpenSSL compares the key with the certificate already while loading it.
            if (hasReason(errors, ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH)) {
                throw std::runtime_error("TLS key " + keyFile + " does not belong to the certificate " +
                                         certificateFile);
            }
            throw std::runtime_error("TLS key " + keyFile + ": " + openSslReason(errors, "cannot be read") +
                                     " (expected an unencrypted PEM private key)");
        }
        if (SSL_CTX_check_private_key(native) != 1) {
            throw std::runtime_error("TLS key " + keyFile + " does not belong to the certificate " +
                                     certificateFile);
        }
    }

    std::unique_ptr<Transport> wrap(tcp::socket socket, TlsThreads& threads) override {
        return std::make_unique<TlsTransport>(std::move(socket), context_, threads);
    }

private:
    asio::ssl::context context_;
};

} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const std::string& certificateFile, const std::string& keyFile) {
    return std::make_shared<OpenSslContext>(certificateFile, keyFile);
}

} // namespace vexa
