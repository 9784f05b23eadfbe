// What idle clients may hold: form bodies within their budget, and with passwords a request that
// must arrive in time. Real loopback sockets, the tests' stub handler.
#include "BasicCredentials.h"
#include "MemoryLimitsFixture.h"
#include "PasswordFile.h"

#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpClient;

/// Waits (bounded) until the server has closed the connection.
bool closesWithin(RawHttpClient& client, std::chrono::milliseconds wait) {
    // The deadline only bounds a failing wait: the loop returns at the first poll that sees the
    // closing, and the steady clock keeps a change of the system time from stretching or cutting
    // it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (client.closedByServer()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(MemoryLimitsTest, FormBodiesBeyondAGroupsShareAreRefusedOthersStillRead) {
    start({});
    const std::size_t share = kRequestBodyBudget / kBudgetShareDivisor;
    const std::size_t length = 1024 * 1024;
    // The head announces 1 MiB but only the four bytes "z=1&" follow, so each body stays
    // unfinished and holds its claim for as long as the client is open.
    const std::string head = "POST /stub HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " +
                             std::to_string(length) + "\r\n\r\nz=1&";
    std::vector<std::unique_ptr<RawHttpClient>> unfinished;
    // The division rounds down, so what is left of the share is less than one body: a share of 8
    // MiB would take eight clients, and a ninth would not fit.
    for (std::size_t i = 0; i < share / length; ++i) {
        unfinished.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, "127.0.0.5"));
        unfinished.back()->send(head);
    }
    RawHttpClient beyond("127.0.0.1", port, "127.0.0.5");
    beyond.send(head);
    EXPECT_TRUE(beyond.closedWithoutAnswer());
    EXPECT_TRUE(logged("refused a request body from 127.0.0.5 (the memory for request bodies is spent)"));
    for (const auto& client : unfinished) {
        EXPECT_FALSE(client->closedByServer()) << "the bodies within the share are read on";
    }
    // The first group's bodies are still open here. The stub joins the entries "z=2" and "t" with
    // "&" again, so the echo shows that the whole form was read.
    RawHttpClient other("127.0.0.1", port, "127.0.0.6");
    const std::string form = "z=2&t";
    EXPECT_EQ(other
                  .exchange("POST /stub HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(form.size()) + "\r\n\r\n" + form)
                  .body,
              "z=2&t");
}

TEST_F(MemoryLimitsTest, WithPasswordsARequestMustArriveInTimeWithoutThemItMayWait) {
    for (const bool passwords : {true, false}) {
        SCOPED_TRACE(passwords ? "with passwords" : "open server");
        NetworkOptions options;
        if (passwords) {
            // The hash does not depend on the pass, so it is made once and kept.
            static const std::string hash = hashPassword("s3cret");
            options.passwords =
                std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "u"));
        }
        start(std::move(options));
        RawHttpClient dripping("127.0.0.1", port);
        // The head breaks off inside a header name, so the request can never be complete and only
        // a time limit can end it.
        dripping.send("GET /stub?z=1 HTTP/1.1\r\nHo");
        // Without passwords the full two seconds pass before false comes back; with them the
        // closing has to come sooner.
        const bool closed = closesWithin(dripping, 2s);
        EXPECT_EQ(closed, passwords);
        server.reset();
    }
}

} // namespace
} // namespace vexa
