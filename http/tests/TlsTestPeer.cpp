#include "TlsTestPeer.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vexa::testing {
namespace {

/// Writes a file only its owner may read, as the server asks of key files.
template <typename Write>
void writePem(const std::filesystem::path& path, Write write) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    const bool written = file != nullptr && write(file) == 1;
    if (file != nullptr) {
        std::fclose(file);
    } else if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

SelfSignedFiles writeSelfSignedFiles(const std::filesystem::path& folder) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) {
        throw std::runtime_error("cannot make a test key");
    }
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign the test certificate");
    }
    const SelfSignedFiles files{(folder / "cert.pem").string(), (folder / "key.pem").string()};
    writePem(files.certificate, [&](FILE* file) { return PEM_write_X509(file, certificate.get()); });
    writePem(files.key, [&](FILE* file) {
        return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

std::shared_ptr<TlsContext> selfSignedTlsContext() {
    char folderTemplate[] = "/tmp/vexa-tls-test-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const std::filesystem::path folder(folderTemplate);
    std::shared_ptr<TlsContext> context;
    try {
        const SelfSignedFiles files = writeSelfSignedFiles(folder);
        context = TlsContext::load(files.certificate, files.key);
    } catch (...) {
        std::filesystem::remove_all(folder);
        throw;
    }
    std::filesystem::remove_all(folder);
    return context;
}

TlsClient::TlsClient(int connectedFd) : context_(SSL_CTX_new(TLS_client_method())), fd_(connectedFd) {
    if (context_ == nullptr || (ssl_ = SSL_new(context_)) == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
        throw std::runtime_error("cannot set up a TLS client");
    }
    const timeval wait{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

TlsClient::~TlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

bool TlsClient::handshake() { return SSL_connect(ssl_) == 1; }

void TlsClient::send(const std::string& bytes) {
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
        throw std::runtime_error("TLS write failed");
    }
}

std::string TlsClient::readAll() {
    std::string received;
    char buffer[4096];
    int length = 0;
    while ((length = SSL_read(ssl_, buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(length));
    }
    return received;
}

} // namespace vexa::testing
