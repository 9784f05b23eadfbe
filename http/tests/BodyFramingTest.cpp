// Request bodies as clients send them, against the real server on loopback: no length (no body),
// chunked (split at every byte), "Expect: 100-continue" with and without passwords.
#include "BasicCredentials.h"
#include "HttpServer.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "StubService.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::RawHttpClient;
using testing::RawResponse;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Ends with its own CRLF, so that it can be joined with other header lines; each request adds the
// empty line that ends the head.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// The hash is made once and kept for later calls, while every call parses a new PasswordFile with
// alice as its one user.
std::shared_ptr<PasswordFile> alice() {
    static const std::string hash = hashPassword("s3cret");
    return std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "users"));
}

std::string credentials(const std::string& password) {
    return "Authorization: Basic " + encodeBase64("alice:" + password) + "\r\n";
}

class BodyFramingTest : public ::testing::Test {
protected:
    // May run several times in one test, with server.reset() in between; the port is read again
    // each time because it belongs to the new server.
    void start(bool withPasswords) {
        NetworkOptions network;
        if (withPasswords) {
            network.passwords = alice();
        }
        server = testing::startStubServer(testing::stubWorkers(), 2, std::move(network));
        port = server->boundPort();
    }

    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(BodyFramingTest, RequestsAreAnsweredWithoutTheClientClosing) {
    start(false);
    // The chunks "z=25" and "&t" join to "z=25&t", and the query's "d" follows them, giving
    // "z=25&t&d". In the last row "abc" is no form, so only the query is echoed; its ";x=y" is a
    // chunk extension, which must be skipped.
    const struct {
        const char* name;
        std::string request;
        const char* body; // the parameters the stub echoes
    } rows[] = {
        {"POST without length", "POST /stub?z=10 HTTP/1.1\r\n" + kForm + "\r\n", "z=10"},
        {"POST of another type without length", "POST /stub?z=10 HTTP/1.1\r\n\r\n", "z=10"},
        {"chunked form",
         "POST /stub?d HTTP/1.1\r\n" + kForm +
             "Transfer-Encoding: chunked\r\n\r\n4\r\nz=25\r\n2\r\n&t\r\n0\r\n\r\n",
         "z=25&t&d"},
        {"chunked other body",
         "POST /stub?z=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\n\r\n", "z=1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client(port);
        const RawResponse response = client.exchange(row.request);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.body, row.body);
    }
}

TEST_F(BodyFramingTest, AChunkedFormSplitAtEveryByteGivesTheSameAnswer) {
    start(false);
    const std::string request =
        "POST /stub HTTP/1.1\r\n" + kForm +
        "Transfer-Encoding: chunked\r\n\r\n5;a=1\r\nz=25&\r\n1\r\nd\r\n0\r\nX-T: 1\r\n\r\n";
    // The first empty line ends the head; the other one, after the trailer X-T, ends the body.
    const std::size_t bodyStart = request.find("\r\n\r\n") + 4;
    // Starts between the two CRLFs that end the head and stops with one byte left for the second
    // send. The cuts so fall inside sizes, the extension, data, the zero chunk and the trailer;
    // "z=25&" and "d" must join to "z=25&d" each time.
    for (std::size_t cut = bodyStart - 2; cut < request.size(); ++cut) {
        RawHttpClient client(port);
        client.send(request.substr(0, cut));
        client.send(request.substr(cut));
        const RawResponse response = client.readAll();
        ASSERT_EQ(response.body, "z=25&d") << "cut at " << cut;
    }
}

TEST_F(BodyFramingTest, ExpectContinueIsAnsweredBeforeTheBody) {
    for (const bool withPasswords : {false, true}) {
        SCOPED_TRACE(withPasswords ? "with passwords" : "without passwords");
        start(withPasswords);
        const std::string authorization = withPasswords ? credentials("s3cret") : "";
        for (const char* framing : {"Content-Length: 4\r\n", "Transfer-Encoding: chunked\r\n"}) {
            SCOPED_TRACE(framing);
            const bool chunked = std::string_view(framing).starts_with("Transfer");
            RawHttpClient client(port);
            client.send("POST /stub HTTP/1.1\r\nExpect: 100-continue\r\n" + kForm + authorization + framing +
                        "\r\n");
            // The body is held back until the whole interim answer is here, so a server that
            // waited for the body first would fail the test. TCP may deliver the answer in pieces,
            // hence the loop; bytes that came along beyond it make the comparison below fail.
            std::string interim;
            while (interim.size() < kContinue.size()) {
                const std::string more = client.receiveSome();
                ASSERT_FALSE(more.empty()) << "closed after " << interim;
                interim += more;
            }
            EXPECT_EQ(interim, kContinue);
            // Both framings carry the same four bytes; the chunked one also needs its zero chunk
            // to end.
            client.send(chunked ? "4\r\nz=25\r\n0\r\n\r\n" : "z=25");
            const RawResponse response = client.readAll();
            EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(response.body, "z=25");
        }
        // Ends this server before the next round starts one; assigning alone would have both
        // running for a moment.
        server.reset();
    }
}

// The body is never sent, so each answer must follow from the head alone. The length 1048577 is
// one byte over 1 MiB (1048576) and gives 413, with passwords only once they are right. Without a
// length there is no body to wait for, and the request succeeds despite its Expect header.
TEST_F(BodyFramingTest, ExpectContinueGetsAFinalAnswerWhenTheBodyWouldNotBeRead) {
    const struct {
        const char* name;
        bool withPasswords;
        std::string head;
        const char* status;
    } rows[] = {
        {"wrong password", true, credentials("guess") + "Content-Length: 4\r\n", "HTTP/1.1 401 Unauthorized"},
        {"no credentials", true, "Content-Length: 4\r\n", "HTTP/1.1 401 Unauthorized"},
        {"form too large", false, "Content-Length: 1048577\r\n", "HTTP/1.1 413 Content Too Large"},
        {"form too large, right password", true, credentials("s3cret") + "Content-Length: 1048577\r\n",
         "HTTP/1.1 413 Content Too Large"},
        {"no body", true, credentials("s3cret"), "HTTP/1.1 200 OK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.withPasswords);
        RawHttpClient client(port);
        const RawResponse response =
            client.exchange("POST /stub HTTP/1.1\r\nExpect: 100-continue\r\n" + kForm + row.head + "\r\n");
        EXPECT_EQ(response.statusLine, row.status);
        EXPECT_EQ(response.raw.find("100 Continue"), std::string::npos);
        // "HTTP/1.1 " takes nine characters, so index 9 is the first digit of the status: '2' for
        // 200 expects the stub's own type, '4' for 401 and 413 the HTML error page.
        EXPECT_EQ(response.header("Content-Type"),
                  row.status[9] == '2' ? "application/x-stub" : "text/html; charset=utf-8");
        server.reset();
    }
}

} // namespace
} // namespace vexa
