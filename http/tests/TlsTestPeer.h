#pragma once

// TLS for the server tests: a self-signed certificate made for the test and a blocking client.

#include "Transport.h"

#include <filesystem>
#include <memory>
#include <string>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace vexa::testing {

/// A new self-signed P-256 certificate for "127.0.0.1" and its key (mode 600), as cert.pem and
/// key.pem in `folder`.
struct SelfSignedFiles {
    std::string certificate;
    std::string key;
};
SelfSignedFiles writeSelfSignedFiles(const std::filesystem::path& folder);

/// The server's TLS settings with a new self-signed P-256 certificate for "127.0.0.1", written to
/// files in a fresh temporary folder that is removed again.
std::shared_ptr<TlsContext> selfSignedTlsContext();

/// A TLS client over a connected socket it takes over (certificate not verified: the test's own).
class TlsClient {
public:
    explicit TlsClient(int connectedFd);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    /// The whole handshake; false when the server closed instead.
    bool handshake();
    void send(const std::string& bytes);
    /// Everything until the server closes (at most 30 s).
    std::string readAll();

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_;
};

} // namespace vexa::testing
