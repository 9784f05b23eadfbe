// SChannel server probe: loads a PEM certificate and key, acquires an inbound credential, accepts one
// TCP connection on 127.0.0.1:PORT, runs the AcceptSecurityContext loop and answers one request.
// usage: probe.exe PORT CERT.pem KEY.pem capi|ncrypt
// clang-format off
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>
#include <bcrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

static void say(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fflush(stdout);
}

static std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::vector<BYTE> pemToDer(const std::string& pem, const char* label) {
    std::string begin = std::string("-----BEGIN ") + label + "-----";
    size_t at = pem.find(begin);
    if (at == std::string::npos)
        return {};
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str() + at, 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
        say("CryptStringToBinaryA size failed %lu\n", GetLastError());
        return {};
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str() + at, 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
    return der;
}

static std::vector<BYTE> decode(LPCSTR type, const std::vector<BYTE>& der, const char* what) {
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, der.data(), der.size(), 0,
                             nullptr, nullptr, &size)) {
        say("CryptDecodeObjectEx(%s) failed: 0x%08lx\n", what, GetLastError());
        return {};
    }
    std::vector<BYTE> out(size);
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, der.data(), der.size(), 0,
                             nullptr, out.data(), &size)) {
        say("CryptDecodeObjectEx(%s) failed: 0x%08lx\n", what, GetLastError());
        return {};
    }
    out.resize(size);
    say("CryptDecodeObjectEx(%s) ok, %lu bytes\n", what, size);
    return out;
}

// Minimal DER reader for PKCS#8 PrivateKeyInfo when crypt32 has no decoder for it.
static bool derItem(const BYTE*& p, const BYTE* end, BYTE& tag, const BYTE*& body, size_t& length) {
    if (end - p < 2)
        return false;
    tag = *p++;
    size_t n = *p++;
    if (n & 0x80) {
        int count = n & 0x7f;
        if (count == 0 || count > 3 || end - p < count)
            return false;
        n = 0;
        while (count--)
            n = (n << 8) | *p++;
    }
    if (static_cast<size_t>(end - p) < n)
        return false;
    body = p;
    length = n;
    p += n;
    return true;
}

static bool parsePkcs8(const std::vector<BYTE>& der, std::string& oid, std::vector<BYTE>& inner) {
    const BYTE* p = der.data();
    const BYTE* end = p + der.size();
    BYTE tag;
    const BYTE* body;
    size_t length;
    if (!derItem(p, end, tag, body, length) || tag != 0x30)
        return false;
    p = body;
    end = body + length;
    if (!derItem(p, end, tag, body, length) || tag != 0x02)
        return false;
    const BYTE* algEnd;
    if (!derItem(p, end, tag, body, length) || tag != 0x30)
        return false;
    const BYTE* alg = body;
    algEnd = body + length;
    const BYTE* oidBody;
    size_t oidLength;
    if (!derItem(alg, algEnd, tag, oidBody, oidLength) || tag != 0x06)
        return false;
    // DER OID to dotted text.
    oid = std::to_string(oidBody[0] / 40) + "." + std::to_string(oidBody[0] % 40);
    unsigned long value = 0;
    for (size_t i = 1; i < oidLength; ++i) {
        value = (value << 7) | (oidBody[i] & 0x7f);
        if (!(oidBody[i] & 0x80)) {
            oid += "." + std::to_string(value);
            value = 0;
        }
    }
    if (!derItem(p, end, tag, body, length) || tag != 0x04)
        return false;
    inner.assign(body, body + length);
    return true;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        say("usage: probe PORT CERT KEY capi|ncrypt\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const bool useNcrypt = std::strcmp(argv[4], "ncrypt") == 0;

    std::vector<BYTE> certDer = pemToDer(readFile(argv[2]), "CERTIFICATE");
    say("cert DER %zu bytes\n", certDer.size());
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, certDer.data(), certDer.size());
    say("CertCreateCertificateContext: %p (err 0x%08lx)\n", (void*)cert, cert ? 0 : GetLastError());
    if (!cert)
        return 1;
    say("cert public key algorithm %s\n", cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId);

    std::string keyPem = readFile(argv[3]);
    std::vector<BYTE> keyDer = pemToDer(keyPem, "PRIVATE KEY");
    say("key PKCS#8 DER %zu bytes\n", keyDer.size());
    std::vector<BYTE> info = decode(PKCS_PRIVATE_KEY_INFO, keyDer, "PKCS_PRIVATE_KEY_INFO");
    std::string oid;
    std::vector<BYTE> inner;
    if (!info.empty()) {
        auto* pki = reinterpret_cast<CRYPT_PRIVATE_KEY_INFO*>(info.data());
        oid = pki->Algorithm.pszObjId;
        inner.assign(pki->PrivateKey.pbData, pki->PrivateKey.pbData + pki->PrivateKey.cbData);
    } else if (!parsePkcs8(keyDer, oid, inner)) {
        say("own PKCS#8 parse failed\n");
        return 1;
    } else {
        say("own PKCS#8 parse ok\n");
    }
    say("key algorithm %s, inner %zu bytes\n", oid.c_str(), inner.size());
    const bool rsa = oid == szOID_RSA_RSA;

    if (rsa && !useNcrypt) {
        std::vector<BYTE> blob = decode(PKCS_RSA_PRIVATE_KEY, inner, "PKCS_RSA_PRIVATE_KEY");
        if (blob.empty())
            return 1;
        reinterpret_cast<BLOBHEADER*>(blob.data())->aiKeyAlg = CALG_RSA_KEYX;
        HCRYPTPROV prov = 0;
        const wchar_t* container = L"vexa-schannel-probe";
        CryptAcquireContextW(&prov, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
        BOOL ok =
            CryptAcquireContextW(&prov, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET);
        say("CryptAcquireContextW(NEWKEYSET): %d (0x%08lx)\n", ok, ok ? 0 : GetLastError());
        HCRYPTKEY key = 0;
        ok = CryptImportKey(prov, blob.data(), blob.size(), 0, 0, &key);
        say("CryptImportKey(PRIVATEKEYBLOB, AT_KEYEXCHANGE): %d (0x%08lx)\n", ok, ok ? 0 : GetLastError());
        CryptDestroyKey(key);
        CryptReleaseContext(prov, 0);
        CRYPT_KEY_PROV_INFO provInfo{};
        provInfo.pwszContainerName = const_cast<wchar_t*>(container);
        provInfo.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
        provInfo.dwProvType = PROV_RSA_AES;
        provInfo.dwKeySpec = AT_KEYEXCHANGE;
        ok = CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &provInfo);
        say("CertSetCertificateContextProperty(KEY_PROV_INFO): %d (0x%08lx)\n", ok, ok ? 0 : GetLastError());
    } else {
        NCRYPT_PROV_HANDLE nprov = 0;
        SECURITY_STATUS s = NCryptOpenStorageProvider(&nprov, MS_KEY_STORAGE_PROVIDER, 0);
        say("NCryptOpenStorageProvider: 0x%08lx\n", (unsigned long)s);
        std::vector<BYTE> blob;
        LPCWSTR blobType = nullptr;
        if (rsa) {
            std::vector<BYTE> capi = decode(PKCS_RSA_PRIVATE_KEY, inner, "PKCS_RSA_PRIVATE_KEY");
            blob = capi;
            reinterpret_cast<BLOBHEADER*>(blob.data())->aiKeyAlg = CALG_RSA_KEYX;
            blobType = LEGACY_RSAPRIVATE_BLOB;
            NCRYPT_KEY_HANDLE legacy = 0;
            s = NCryptImportKey(nprov, 0, blobType, nullptr, &legacy, blob.data(), blob.size(), 0);
            say("NCryptImportKey(%ls): 0x%08lx\n", blobType, (unsigned long)s);
            // The same key as BCRYPT_RSAPRIVATE_BLOB: big-endian exponent, modulus, primes.
            auto* rsaPub = reinterpret_cast<RSAPUBKEY*>(capi.data() + sizeof(BLOBHEADER));
            const DWORD bytes = rsaPub->bitlen / 8;
            const BYTE* modulus = capi.data() + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
            auto reversed = [](const BYTE* p, DWORD n) {
                return std::vector<BYTE>(std::make_reverse_iterator(p + n), std::make_reverse_iterator(p));
            };
            BYTE exponent[4] = {BYTE(rsaPub->pubexp >> 24), BYTE(rsaPub->pubexp >> 16),
                                BYTE(rsaPub->pubexp >> 8), BYTE(rsaPub->pubexp)};
            int skip = 0;
            while (skip < 3 && exponent[skip] == 0)
                ++skip;
            BCRYPT_RSAKEY_BLOB head{
                BCRYPT_RSAPRIVATE_MAGIC, rsaPub->bitlen, ULONG(4 - skip), bytes, bytes / 2, bytes / 2};
            blob.assign(reinterpret_cast<BYTE*>(&head), reinterpret_cast<BYTE*>(&head) + sizeof head);
            blob.insert(blob.end(), exponent + skip, exponent + 4);
            auto m = reversed(modulus, bytes), p1 = reversed(modulus + bytes, bytes / 2),
                 p2 = reversed(modulus + bytes + bytes / 2, bytes / 2);
            blob.insert(blob.end(), m.begin(), m.end());
            blob.insert(blob.end(), p1.begin(), p1.end());
            blob.insert(blob.end(), p2.begin(), p2.end());
            blobType = BCRYPT_RSAPRIVATE_BLOB;
        } else {
            std::vector<BYTE> ecc = decode(X509_ECC_PRIVATE_KEY, inner, "X509_ECC_PRIVATE_KEY");
            CRYPT_ECC_PRIVATE_KEY_INFO own{};
            if (ecc.empty()) {
                // ECPrivateKey: SEQUENCE { INTEGER 1, OCTET STRING d, ... }
                const BYTE* p = inner.data();
                const BYTE* end = p + inner.size();
                BYTE tag;
                const BYTE* body;
                size_t length;
                if (derItem(p, end, tag, body, length) && tag == 0x30) {
                    p = body;
                    end = body + length;
                    if (derItem(p, end, tag, body, length) && tag == 0x02 &&
                        derItem(p, end, tag, body, length) && tag == 0x04) {
                        own.PrivateKey.pbData = const_cast<BYTE*>(body);
                        own.PrivateKey.cbData = length;
                        say("own ECPrivateKey parse ok\n");
                    }
                }
            }
            if (ecc.empty() && own.PrivateKey.cbData == 0) {
                say("EC key cannot be decoded; stop\n");
            } else {
                auto* ek = ecc.empty() ? &own : reinterpret_cast<CRYPT_ECC_PRIVATE_KEY_INFO*>(ecc.data());
                const CRYPT_BIT_BLOB& pub = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
                say("EC private %lu bytes, public %lu bytes\n", ek->PrivateKey.cbData, pub.cbData);
                BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
                blob.assign(reinterpret_cast<BYTE*>(&head), reinterpret_cast<BYTE*>(&head) + sizeof head);
                blob.insert(blob.end(), pub.pbData + 1, pub.pbData + 65);
                blob.insert(blob.end(), ek->PrivateKey.pbData, ek->PrivateKey.pbData + ek->PrivateKey.cbData);
                blobType = BCRYPT_ECCPRIVATE_BLOB;
            }
        }
        if (!blob.empty()) {
            NCRYPT_KEY_HANDLE nkey = 0;
            s = NCryptImportKey(nprov, 0, blobType, nullptr, &nkey, blob.data(), blob.size(), 0);
            say("NCryptImportKey(%ls): 0x%08lx\n", blobType, (unsigned long)s);
            if (s == 0) {
                BOOL ok = CertSetCertificateContextProperty(cert, CERT_NCRYPT_KEY_HANDLE_PROP_ID, 0, &nkey);
                say("CertSetCertificateContextProperty(NCRYPT_KEY_HANDLE): %d (0x%08lx)\n", ok,
                    ok ? 0 : GetLastError());
            }
        }
    }

    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE keyHandle = 0;
    DWORD spec = 0;
    BOOL freeKey = FALSE;
    BOOL ok = CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr,
                                                &keyHandle, &spec, &freeKey);
    say("CryptAcquireCertificatePrivateKey: %d (0x%08lx) spec %lu\n", ok, ok ? 0 : GetLastError(), spec);

    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.cCreds = 1;
    cred.paCred = &cert;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_SERVER | SP_PROT_TLS1_3_SERVER;
    CredHandle credHandle{};
    TimeStamp expiry{};
    SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_INBOUND, nullptr,
                                  &cred, nullptr, nullptr, &credHandle, &expiry);
    say("AcquireCredentialsHandleW(INBOUND, TLS1.2|1.3): 0x%08lx\n", (unsigned long)status);
    if (status != SEC_E_OK) {
        cred.grbitEnabledProtocols = 0;
        status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_INBOUND,
                                           nullptr, &cred, nullptr, nullptr, &credHandle, &expiry);
        say("AcquireCredentialsHandleW(INBOUND, default protocols): 0x%08lx\n", (unsigned long)status);
    }

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        say("bind/listen failed %d\n", WSAGetLastError());
        return 1;
    }
    say("listening on %d\n", port);
    SOCKET client = accept(listener, nullptr, nullptr);
    say("accepted\n");

    std::vector<char> in(65536);
    size_t have = 0;
    CtxtHandle context{};
    bool haveContext = false;
    for (int round = 0; round < 20; ++round) {
        if (have == 0 || status == SEC_E_INCOMPLETE_MESSAGE) {
            int got = recv(client, in.data() + have, static_cast<int>(in.size() - have), 0);
            say("recv %d\n", got);
            if (got <= 0)
                break;
            have += got;
        }
        SecBuffer inBuffers[2] = {{static_cast<unsigned long>(have), SECBUFFER_TOKEN, in.data()},
                                  {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
        SecBuffer outBuffers[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 2, outBuffers};
        ULONG attributes = 0;
        status = AcceptSecurityContext(&credHandle, haveContext ? &context : nullptr, &inDesc,
                                       ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_STREAM | ASC_REQ_CONFIDENTIALITY |
                                           ASC_REQ_EXTENDED_ERROR,
                                       0, &context, &outDesc, &attributes, nullptr);
        say("AcceptSecurityContext round %d: 0x%08lx, out %lu bytes, extra %lu\n", round,
            (unsigned long)status, outBuffers[0].cbBuffer,
            inBuffers[1].BufferType == SECBUFFER_EXTRA ? inBuffers[1].cbBuffer : 0);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            continue;
        haveContext = true;
        if (outBuffers[0].cbBuffer > 0 && outBuffers[0].pvBuffer) {
            send(client, static_cast<char*>(outBuffers[0].pvBuffer), outBuffers[0].cbBuffer, 0);
            FreeContextBuffer(outBuffers[0].pvBuffer);
        }
        if (inBuffers[1].BufferType == SECBUFFER_EXTRA) {
            std::memmove(in.data(), in.data() + have - inBuffers[1].cbBuffer, inBuffers[1].cbBuffer);
            have = inBuffers[1].cbBuffer;
        } else {
            have = 0;
        }
        if (status == SEC_E_OK)
            break;
        if (status != SEC_I_CONTINUE_NEEDED)
            break;
    }
    if (status != SEC_E_OK) {
        say("handshake failed: 0x%08lx\n", (unsigned long)status);
        closesocket(client);
        return 1;
    }
    SecPkgContext_ConnectionInfo connection{};
    status = QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &connection);
    say("connection info 0x%08lx protocol 0x%lx cipher 0x%x\n", (unsigned long)status, connection.dwProtocol,
        connection.aiCipher);
    SecPkgContext_StreamSizes sizes{};
    status = QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
    say("stream sizes 0x%08lx header %lu trailer %lu max %lu\n", (unsigned long)status, sizes.cbHeader,
        sizes.cbTrailer, sizes.cbMaximumMessage);

    // Read one request.
    for (;;) {
        if (have == 0) {
            int got = recv(client, in.data() + have, static_cast<int>(in.size() - have), 0);
            if (got <= 0)
                break;
            have += got;
        }
        SecBuffer buffers[4] = {{static_cast<unsigned long>(have), SECBUFFER_DATA, in.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        status = DecryptMessage(&context, &desc, 0, nullptr);
        say("DecryptMessage: 0x%08lx\n", (unsigned long)status);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            int got = recv(client, in.data() + have, static_cast<int>(in.size() - have), 0);
            if (got <= 0)
                break;
            have += got;
            continue;
        }
        if (status != SEC_E_OK)
            break;
        size_t extra = 0;
        for (auto& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA)
                say("plaintext: %.*s\n", (int)b.cbBuffer, (char*)b.pvBuffer);
            if (b.BufferType == SECBUFFER_EXTRA)
                extra = b.cbBuffer;
        }
        std::memmove(in.data(), in.data() + have - extra, extra);
        have = extra;
        break;
    }
    const char answer[] = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nhello\n";
    std::vector<char> out(sizes.cbHeader + sizeof answer - 1 + sizes.cbTrailer);
    std::memcpy(out.data() + sizes.cbHeader, answer, sizeof answer - 1);
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, out.data()},
        {sizeof answer - 1, SECBUFFER_DATA, out.data() + sizes.cbHeader},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, out.data() + sizes.cbHeader + sizeof answer - 1},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    status = EncryptMessage(&context, 0, &desc, 0);
    say("EncryptMessage: 0x%08lx\n", (unsigned long)status);
    send(client, out.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, 0);
    shutdown(client, SD_SEND);
    Sleep(500);
    closesocket(client);
    DeleteSecurityContext(&context);
    FreeCredentialsHandle(&credHandle);
    say("done\n");
    return 0;
}
