// TLS through asio's OpenSSL streams.
#include "PrivateFile.h"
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
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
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
            channel.timer.expires_after(TlsContext::kHandshakeTime);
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

/// The largest key file read (a PEM RSA key of 16384 bits is about 12 KiB).
constexpr std::size_t kMaxKeyFileBytes = 1024 * 1024;

/// A secret's text, wiped from memory when it goes.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

/// The key file's text, read as every private file is (PrivateFile.h).
WipedText readKey(const std::string& keyFile) {
    try {
        return {readPrivateFile(keyFile, "TLS key", kMaxKeyFileBytes)};
    } catch (const PrivateFileError& error) {
        // The key says this one as a sentence about the file, as its other refusals.
        if (error.sharedWithOthers()) {
            throw std::runtime_error("TLS key " + keyFile + " " + error.reason());
        }
        throw;
    }
}

/// Fails with the system's reason when the certificate cannot be opened (OpenSSL would only say
/// "system lib"), and when it is no regular file: opened without blocking, as OpenSSL's own
/// opening of a FIFO would wait for a writer.
void checkCertificateFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("TLS certificate " + file + ": " + std::strerror(errno));
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    if (!regular) {
        throw std::runtime_error("TLS certificate " + file + ": not a regular file");
    }
}

/// The private key in the PEM text; null with OpenSSL's errors queued when it holds none. An
/// encrypted key would make OpenSSL ask for its passphrase on the terminal; a service has nobody
/// to type it, so the empty passphrase is given and the reading fails with a reason.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> privateKeyIn(const std::string& pem) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> memory(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    const auto noPassphrase = [](char*, int, int, void*) { return 0; };
    return {memory ? PEM_read_bio_PrivateKey(memory.get(), nullptr, noPassphrase, nullptr) : nullptr,
            EVP_PKEY_free};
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
        checkCertificateFile(certificateFile);
        // The key is read once, checked on the descriptor it is read from, and handed over from memory.
        const WipedText key = readKey(keyFile);
        if (key.text.find("ENCRYPTED") != std::string::npos) {
            throw std::runtime_error("TLS key " + keyFile +
                                     " is encrypted, and a service has nobody to type its passphrase; "
                                     "give it unencrypted (openssl pkey -in KEY -out PLAIN-KEY) and private");
        }
        if (SSL_CTX_use_certificate_chain_file(native, certificateFile.c_str()) != 1) {
            throw std::runtime_error("TLS certificate " + certificateFile + ": " +
                                     openSslReason(takeOpenSslErrors(), "cannot be read") +
                                     " (expected a PEM certificate chain)");
        }
        const auto privateKey = privateKeyIn(key.text);
        if (!privateKey || SSL_CTX_use_PrivateKey(native, privateKey.get()) != 1) {
            const std::vector<unsigned long> errors = takeOpenSslErrors();
            // OpenSSL compares the key with the certificate already while taking it.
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
