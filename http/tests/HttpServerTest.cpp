// The HTTP server on real loopback sockets, answering with the tests' stub handler.
#include "HttpServer.h"

#include "GrabGate.h"
#include "HttpRequestReader.h"
#include "HttpServerTestFixture.h"
#include "RawHttpClient.h"
#include "Sanitizers.h"
#include "ServiceError.h"
#include "StubService.h"

#include <future>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::httpGet;
using testing::RawHttpClient;
using testing::RawResponse;

TEST_F(HttpServerTest, AnswersWithExactHeadersAndCloses) {
    start();
    ASSERT_NE(port, 0);
    const RawResponse response = httpGet(port, "/stub?a=1&b");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    // An assertion, because the fixed positions below would read past the end if headers were
    // lacking.
    ASSERT_EQ(response.headers.size(), 4u);
    EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Connection", "close"}));
    EXPECT_EQ(response.headers[1],
              (std::pair<std::string, std::string>{"Content-Type", "application/x-stub"}));
    EXPECT_EQ(response.headers[2], (std::pair<std::string, std::string>{"Content-Length", "5"}));
    EXPECT_EQ(response.headers[3], (std::pair<std::string, std::string>{"Server", "Vexa/9.9"}));
    EXPECT_EQ(response.body, "a=1&b");
    // The four bytes of the blank line and the five of "a=1&b" must end the answer, so nothing may
    // follow the body.
    EXPECT_EQ(response.raw.size(), response.raw.find("\r\n\r\n") + 4 + 5);
}

TEST_F(HttpServerTest, ServesEveryMethodAndDocumentAsStated) {
    start();
    const std::string form = "application/x-www-form-urlencoded";
    // A null `body` and an empty one are different cases: "GET /stub" reaches the handler and gets
    // a length of 0, while "/stub/" is another document and gets a page without a length.
    const struct {
        const char* name;
        std::string request;
        const char* body; // nullptr: the empty page of a document the handler left alone
    } rows[] = {
        {"parameters", "GET /stub?z=50&d&t HTTP/1.1\r\n\r\n", "z=50&d&t"},
        {"keep-alive asked", "GET /stub?k HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", "k"},
        {"percent-encoded", "GET /%73tub?z=%2B50 HTTP/1.0\r\n\r\n", "z=+50"},
        {"backslash", "GET \\stub?b HTTP/1.1\r\n\r\n", "b"},
        {"absolute", "GET http://somewhere.example/stub?z=25 HTTP/1.1\r\n\r\n", "z=25"},
        {"form post", "POST /stub HTTP/1.1\r\nContent-Type: " + form + "\r\nContent-Length: 6\r\n\r\nz=25&t",
         "z=25&t"},
        {"other post body",
         "POST /stub HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nz=25", ""},
        {"empty body", "GET /stub HTTP/1.1\r\n\r\n", ""},
        {"other document", "GET /stub/ HTTP/1.1\r\n\r\n", nullptr},
        {"root", "GET / HTTP/1.1\r\n\r\n", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own connection, since the server closes it after one answer.
        RawHttpClient client(port);
        const RawResponse response = client.exchange(row.request);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.header("Connection"), "close");
        if (!row.body) {
            EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_FALSE(response.hasHeader("Content-Length"));
            EXPECT_TRUE(response.body.empty());
        } else {
            EXPECT_EQ(response.header("Content-Type"), "application/x-stub");
            EXPECT_EQ(response.header("Content-Length"), std::to_string(std::string(row.body).size()));
            EXPECT_EQ(response.body, row.body);
        }
    }
}

TEST_F(HttpServerTest, HeadGetsTheHeadersOfGetWithoutBody) {
    start();
    const RawResponse get = httpGet(port, "/stub?z=50");
    // Same target as the GET before it, so the headers can be compared whole, including the length
    // of "z=50", which is 4.
    const RawResponse head = httpGet(port, "/stub?z=50", "HEAD");
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.headers, get.headers);
    EXPECT_EQ(head.header("Content-Length"), "4");
    EXPECT_TRUE(head.body.empty());
    // The input ends with the blank line: the stated length must not be followed by any body.
    EXPECT_EQ(head.raw.size(), head.raw.find("\r\n\r\n") + 4);
}

TEST_F(HttpServerTest, FailureIsA500WithTheEscapedMessage) {
    start();
    // The parameter's name picks the kind of failure and its value is the message. It decodes to
    // <b> & "q", which has to come back escaped; otherwise a request could put markup into the
    // page.
    const struct {
        const char* target;
        const char* statusLine;
        const char* body;
    } rows[] = {
        {"/stub?fail=%3Cb%3E%20%26%20%22q%22", "HTTP/1.1 500 Internal Server Error",
         "&lt;b&gt; &amp; &quot;q&quot;"},
        {"/stub?unavailable=%3Cb%3E%20%26%20%22q%22", "HTTP/1.1 503 Service Unavailable",
         "&lt;b&gt; &amp; &quot;q&quot;"},
        // A number the text rules refuse: the answer and text a failed request has.
        {"/stub?number=%3Cb%3E%20%26%20%22q%22", "HTTP/1.1 500 Internal Server Error",
         "'&lt;b&gt; &amp; &quot;q&quot;' は整数ではありません"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const RawResponse response = httpGet(port, row.target);
        EXPECT_EQ(response.statusLine, row.statusLine);
        EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(response.body, row.body);
        // The length is that of the escaped text as sent, not of the shorter message the handler
        // raised.
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.header("Server"), "Vexa/9.9");
    }
}

TEST_F(HttpServerTest, ClosesWithoutAnswerOnRefusedRequests) {
    start();
    // The last request line is 5 + 16384 + 9 = 16398 bytes long, over the reader's line limit.
    for (const std::string& request : std::vector<std::string>{
             "PUT /stub HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n", "NOBLANK\r\n\r\n",
             "GET /stub HTTP/1.1\r\nAuthorization: Digest a=b\r\n\r\n",
             "GET /" + std::string(kMaxLineBytes, 'a') + " HTTP/1.1\r\n\r\n"}) {
        RawHttpClient client(port);
        client.send(request);
        EXPECT_TRUE(client.closedWithoutAnswer()) << request.substr(0, 40);
    }
    // Still serving.
    EXPECT_EQ(httpGet(port, "/").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(HttpServerTest, ConcurrentClientsAllGetWholeAnswers) {
    start(2);
    std::vector<std::future<RawResponse>> answers;
    for (int i = 0; i < 12; ++i) {
        // `i` is captured by value because the loop changes it while the threads run. The async
        // policy starts a thread for each client at once; a deferred call would run only at `get`,
        // one after the other.
        answers.push_back(std::async(std::launch::async,
                                     [this, i] { return httpGet(port, "/stub?n=" + std::to_string(i)); }));
    }
    for (int i = 0; i < 12; ++i) {
        const RawResponse response = answers[i].get();
        ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        // Each client sent its own number, so an answer delivered to the wrong connection shows up
        // here.
        EXPECT_EQ(response.body, "n=" + std::to_string(i));
    }
}

TEST_F(HttpServerTest, IdleAndSlowClientsDelayNobody) {
    start(1);
    // The clients are kept in the vector so that their connections stay open until the test ends.
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(port));
        // Even clients leave a request half sent and odd ones send nothing, so both kinds of
        // waiting connection are there. Client 0 is even, which lets it finish its request further
        // down.
        if (i % 2 == 0) {
            idle.back()->send("GET /stub?slow HTTP/1.1\r\nHost: half"); // half a request, then nothing
        }
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(httpGet(port, "/stub?quick").body, "quick");
    }
    // A lower bound, as the connections of the quick requests may or may not be gone by now.
    EXPECT_GE(server->connectionCount(), 100u);
    // The slow ones are still served once they finish their requests.
    idle[0]->send("\r\n\r\n");
    // The two line ends complete the half-sent Host header and the head, so the request begun
    // before the quick ones is answered in full.
    EXPECT_EQ(idle[0]->readAll().body, "slow");
}

TEST_F(HttpServerTest, RequestsPickedToAnswerAtOnceNeverWaitBehindBusyWorkers) {
    gate = std::make_shared<testing::GrabGate>();
    // The closure holds its own share of the gate, so the gate lives as long as the workers that
    // pass through it.
    server = std::make_unique<HttpServer>(testing::stubWorkers([gate = gate] { gate->passThrough(); }), 1);
    server->OnCommandGet = testing::stubCommand;
    server->AnswersAtOnce = [](const HttpRequestInfo& request) { return request.document != "/stub"; };
    // Port 0 lets the system choose a free port, so the real one can be read only after the server
    // is active.
    server->DefaultPort = 0;
    server->SetActive(true);
    port = server->boundPort();
    RawHttpClient busy(port);
    busy.send("GET /stub?held HTTP/1.1\r\n\r\n");
    gate->waitForGrabs(1); // the only worker is held
    RawHttpClient queued(port);
    queued.send("GET /stub?queued HTTP/1.1\r\n\r\n");

    // The stub leaves documents other than /stub alone, so even "fail=x" gives the empty page with
    // status 200.
    for (const char* target : {"/other", "/", "/other?fail=x"}) {
        const RawResponse page = httpGet(port, target);
        EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK") << target;
        EXPECT_EQ(page.header("Content-Type"), kHtmlContentType) << target;
    }
    // Still the one grab of the held request: "queued" has not reached the gate either.
    EXPECT_EQ(gate->grabs(), 1) << "no quick request went to the worker";

    // Both remaining answers depend on this; reading them before the gate opens would wait on the
    // held worker.
    gate->open();
    EXPECT_EQ(busy.readAll().body, "held");
    EXPECT_EQ(queued.readAll().body, "queued");
}

TEST_F(HttpServerTest, StopClosesConnectionsAndWaitsForTheRunningHandler) {
    gate = std::make_shared<testing::GrabGate>();
    start(1);
    RawHttpClient answering(port);
    answering.send("GET /stub HTTP/1.1\r\n\r\n");
    RawHttpClient idle(port);
    // The stop must find the handler already running; otherwise there might be nothing for it to
    // wait for.
    gate->waitForGrabs(1);

    // Runs on another thread because the stop blocks until the handler returns, and the handler
    // waits for the gate that this thread opens.
    auto stopped = std::async(std::launch::async, [this] { server->SetActive(false); });
    // Both connections close while the handler is still held, so clients are cut off before the
    // wait, not after it.
    EXPECT_TRUE(answering.closedWithoutAnswer());
    EXPECT_TRUE(idle.closedWithoutAnswer());
    // A wait of zero only asks for the state. The future cannot be ready while the gate is shut,
    // unless the stop gave up waiting.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the stop returned while a handler still ran";
    // Has to come before `get`, which would otherwise block until the stop times out.
    gate->open();
    stopped.get();
    EXPECT_FALSE(server->Active());
    EXPECT_THROW(RawHttpClient{port}, std::runtime_error) << "still listening";
}

TEST_F(HttpServerTest, StopTimesOutWhileAHandlerOutlastsTheWait) {
    gate = std::make_shared<testing::GrabGate>();
    start(1);
    RawHttpClient answering(port);
    answering.send("GET /stub HTTP/1.1\r\n\r\n");
    gate->waitForGrabs(1);
    try {
        // The gate stays shut during this call, so the wait can end only by its timeout.
        server->SetActive(false);
        FAIL() << "no timeout";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Terminate Thread Timeout");
    }
    // After a timeout the server is half stopped: it no longer listens but still counts as active,
    // because its handler has not ended. That is what lets a second stop finish the work once the
    // gate is open.
    EXPECT_TRUE(server->Active());
    EXPECT_THROW(RawHttpClient{port}, std::runtime_error) << "still listening after the timeout";
    gate->open();
    server->SetActive(false);
    EXPECT_FALSE(server->Active());
}

TEST_F(HttpServerTest, StartFailuresCarryTheSocketMessages) {
    start();
    HttpServer second(testing::stubWorkers());
    // The fixture's server holds this port, so binding it again has to fail.
    second.DefaultPort = port;
    try {
        second.SetActive(true);
        FAIL() << "bound a port in use";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());

    // One below and one above the valid range, and a larger one. Cut to 16 bits, these would
    // become the valid ports 65535, 0 and 4464, so the check has to see the full value.
    for (const long long outside : {-1LL, 65536LL, 70000LL}) {
        second.DefaultPort = outside;
        try {
            second.SetActive(true);
            // Notes the failure without leaving the test, so the other ports are still tried.
            ADD_FAILURE() << "started on " << outside;
        } catch (const ServiceError& error) {
            EXPECT_EQ(std::string(error.what()), "Port " + std::to_string(outside) + " is outside 0..65535");
        }
        EXPECT_FALSE(second.Active());
    }
}

TEST_F(HttpServerTest, StartsAgainOnTheSamePortAfterServing) {
    start();
    // Copied first, because starting again sets `port` anew and the comparison below would then
    // prove nothing.
    const std::uint16_t first = port;
    EXPECT_EQ(httpGet(port, "/stub?x").body, "x");
    server->SetActive(false);
    // The server closes connections itself, and TCP can hold the closing side's address for a
    // while afterwards. Binding the same port must work in spite of that.
    start(2, first);
    EXPECT_EQ(port, first);
    EXPECT_EQ(httpGet(port, "/stub?y").body, "y");
}

} // namespace
} // namespace vexa
