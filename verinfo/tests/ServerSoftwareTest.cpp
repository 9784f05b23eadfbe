// vexa-server sends the product name and version of its own version block as its Server header.
#include "ChildProcess.h"
#include "RawHttpClient.h"
#include "XvfbServer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

TEST(VexaServer, ServerHeaderComesFromItsVersionBlock) {
    testing::XvfbServer display;
    testing::ChildProcess server(VEXA_TEST_SERVER_PROGRAM,
                                 {"--port", "0", "--display", display.displayName()});
    const std::string line = server.readLine();
    const std::size_t colon = line.find("0.0.0.0:");
    ASSERT_NE(colon, std::string::npos) << line << server.readError();
    const int port = std::stoi(line.substr(colon + 8));

    const testing::RawResponse response = testing::httpGet(static_cast<std::uint16_t>(port), "/");
    EXPECT_EQ(response.header("Server"), VEXA_TEST_PRODUCT_NAME "/" VEXA_TEST_PRODUCT_VERSION);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
}

} // namespace
} // namespace vexa
