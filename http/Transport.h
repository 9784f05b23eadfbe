#pragma once

#include <asio/completion_condition.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class TlsThreads;

/// The byte stream of one accepted connection: plain TCP, or TLS over it. The connection reads
/// and writes through it without knowing which. Used on the event thread, where its handlers are
/// called (TLS does its work on threads of its own).
class Transport {
public:
    using ReadHandler = std::function<void(const asio::error_code&, std::size_t)>;
    using DoneHandler = std::function<void(const asio::error_code&)>;
    /// Told each time the client has taken more bytes of a write.
    using ProgressHandler = std::function<void()>;

    virtual ~Transport() = default;

    /// Gets ready for the request (the TLS handshake, within a bounded time); `ready` is called once.
    virtual void start(DoneHandler ready) = 0;
    virtual void readSome(asio::mutable_buffer buffer, ReadHandler handler) = 0;
    /// Writes every byte of the buffers, then calls `handler`; `progressed` (may be empty) hears
    /// of every part the system took on the way.
    virtual void write(std::vector<asio::const_buffer> buffers, DoneHandler handler,
                       ProgressHandler progressed) = 0;
    /// Ends the sending side after the last byte: a TCP half-close. Over TLS no close_notify is
    /// sent: the server reads on while it lingers, which TLS's own shutdown would not allow, and
    /// every answer but a stream carries its length.
    virtual void finishSending() = 0;
    /// Closes at once; pending operations end with operation_aborted.
    virtual void close() = 0;
    /// Closes at once and drops what the system still holds to send (a reset): for a client that
    /// takes nothing, whose unsent bytes would otherwise stay queued.
    virtual void abort() = 0;
};

/// The completion condition of a write that reports its progress: every byte, and `progressed`
/// told of each part taken.
inline auto reportingProgress(Transport::ProgressHandler progressed) {
    return [progressed = std::move(progressed)](const asio::error_code& error, std::size_t written) {
        if (written > 0 && progressed) {
            progressed();
        }
        return asio::transfer_all()(error, written);
    };
}

/// Plain TCP.
std::unique_ptr<Transport> makePlainTransport(asio::ip::tcp::socket socket);

/// The server's TLS settings: a certificate chain and its private key, TLS 1.2 and 1.3 only, TLS 1.2
/// offering only ECDHE key exchange with AEAD ciphers (TLS 1.3's suites are all AEAD) in the
/// server's order of preference, no renegotiation, no compression.
class TlsContext {
public:
    /// Loads and checks the files. Throws std::runtime_error with a message naming the file and
    /// OpenSSL's reason when one cannot be read, is not PEM, is an encrypted key (nothing could
    /// type its passphrase for a service), or the key does not belong to the certificate.
    static std::shared_ptr<TlsContext> load(const std::string& certificateFile, const std::string& keyFile);

    virtual ~TlsContext() = default;
    /// The socket wrapped in a TLS server stream of this context, working on `threads`. Its
    /// handlers are still called on the executor the socket had (the event thread).
    virtual std::unique_ptr<Transport> wrap(asio::ip::tcp::socket socket, TlsThreads& threads) = 0;
};

} // namespace vexa
