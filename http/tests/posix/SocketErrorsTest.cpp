// Socket failures in the system's errno layout, with the descriptor limit and privileged ports of
// POSIX systems.
#include "HttpServerTestFixture.h"
#include "Sanitizers.h"
#include "ServiceError.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vexa {
namespace {

TEST_F(HttpServerTest, OtherSocketErrorsUseTheErrnoLayout) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "the sanitizers' own checks fail without free descriptors";
    }
    // With no descriptor left, the event loop and the socket cannot be made.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit exhausted = saved;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &exhausted);
    std::string message;
    {
        HttpServer starved(testing::stubWorkers());
        starved.DefaultPort = 0;
        try {
            starved.SetActive(true);
        } catch (const ServiceError& error) {
            message = error.what();
        }
        EXPECT_FALSE(starved.Active());
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "Socket Error # 24\r\nToo many open files");

    if (geteuid() != 0) { // root may bind privileged ports
        HttpServer privileged(testing::stubWorkers());
        privileged.DefaultPort = 1;
        try {
            privileged.SetActive(true);
            ADD_FAILURE() << "bound port 1 without privileges";
        } catch (const ServiceError& error) {
            EXPECT_EQ(std::string(error.what()), "Socket Error # 13\r\nPermission denied");
        }
    }
}

} // namespace
} // namespace vexa
