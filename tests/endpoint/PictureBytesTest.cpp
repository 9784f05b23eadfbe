// What vexa-server's pictures are made of, from outside: the same pixels give the same bytes
// (twice from one server, from a new server, from a server held to one core), and a picture
// always shows what the screen showed when its request came, however little changed.
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "ScreenPainter.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace vexa {
namespace {

using testing::httpGet;

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

std::string serverProgram() {
    const char* program = std::getenv("VEXA_SERVER");
    if (program == nullptr) {
        throw std::runtime_error("VEXA_SERVER names no program");
    }
    return program;
}

/// A busy picture (gradients, edges and noise), so that every strip has its own bytes.
testing::BgrxPicture busyPicture(int width, int height) {
    testing::BgrxPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::uint32_t state = 11;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        const auto x = static_cast<int>(i / 4 % width);
        const auto y = static_cast<int>(i / 4 / width);
        picture.pixels[i] = static_cast<std::uint8_t>(x * 255 / width ^ (state >> 29));
        picture.pixels[i + 1] = static_cast<std::uint8_t>(y * 255 / height + (x / 9 % 2) * 60);
        picture.pixels[i + 2] = static_cast<std::uint8_t>((x + y) ^ (state >> 27));
        picture.pixels[i + 3] = 0xff;
    }
    return picture;
}

class PictureBytes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb = std::make_unique<testing::XvfbServer>(testing::XvfbServer::Options{kWidth, kHeight, 24, true});
        testing::showOnRootWindow(xvfb->displayName(), busyPicture(kWidth, kHeight));
    }
    static void TearDownTestSuite() { xvfb.reset(); }

    static std::unique_ptr<testing::ServerProcess> startServer(const std::string& program,
                                                               const std::vector<std::string>& arguments) {
        auto server = std::make_unique<testing::ServerProcess>(program, xvfb->displayName(), arguments);
        EXPECT_NE(server->port(), 0) << server->startLine();
        return server;
    }
    static void stop(testing::ServerProcess& server) {
        server.process().signal(SIGTERM);
        server.process().wait();
    }

    static std::unique_ptr<testing::XvfbServer> xvfb;
};

std::unique_ptr<testing::XvfbServer> PictureBytes::xvfb;

TEST_F(PictureBytes, SamePixelsGiveTheSameBytesTwiceFromANewServerAndOnOneCore) {
    const auto first = startServer(serverProgram(), {"--port", "0"});
    const auto fresh = startServer(serverProgram(), {"--port", "0"});
    const auto oneCore = startServer("/usr/bin/taskset", {"-c", "0", serverProgram(), "--port", "0"});
    for (const char* target : {"/capture", "/capture?z=50", "/capture?z=33", "/capture?z=1"}) {
        SCOPED_TRACE(target);
        const std::string once = httpGet(first->port(), target).body;
        ASSERT_GT(once.size(), 100u);
        EXPECT_TRUE(httpGet(first->port(), target).body == once) << "the same server, again";
        EXPECT_TRUE(httpGet(fresh->port(), target).body == once) << "a new server";
        EXPECT_TRUE(httpGet(oneCore->port(), target).body == once) << "a server on one core";
    }
    for (auto* server : {first.get(), fresh.get(), oneCore.get()}) {
        stop(*server);
    }
}

TEST_F(PictureBytes, ARectanglePaintedJustBeforeARequestIsAlwaysInItsPicture) {
    const auto server = startServer(serverProgram(), {"--port", "0"});
    testing::ScreenPainter painter(xvfb->displayName());
    // Rectangles in the first, a middle and the last strip, across strip boundaries, down to one
    // pixel, each a new colour; the same picture asked for before each, so that its strips are kept.
    const struct {
        int x, y, width, height;
    } rectangles[] = {{0, 0, 4, 4},        {700, 300, 1, 1},    {1365, 767, 1, 1}, {200, 62, 8, 4},
                      {10, 700, 1000, 60}, {600, 383, 2, 2},    {0, 0, 1366, 768}, {1000, 64, 3, 3},
                      {1, 1, 1, 1},        {900, 500, 200, 90}, {683, 0, 1, 768},  {1200, 760, 9, 8}};
    // Grey levels far apart, so that each rectangle is a new colour. Luminance is kept at full
    // resolution (4:2:0 averages only the colour), so even a lone pixel shows exactly.
    constexpr std::uint8_t kLevels[] = {20, 230, 70, 180, 120};
    std::size_t painted = 0;
    for (const char* target : {"/capture", "/capture?t", "/capture?z=50", "/capture?z=200&d"}) {
        for (const auto& rectangle : rectangles) {
            SCOPED_TRACE(std::string(target) + " at " + std::to_string(rectangle.x) + "," +
                         std::to_string(rectangle.y));
            httpGet(server->port(), target); // the picture before: kept
            const std::uint8_t level = kLevels[painted++ % std::size(kLevels)];
            painter.fill(rectangle.x, rectangle.y, rectangle.width, rectangle.height, level, level, level);
            const testing::DecodedJpeg picture = testing::decodeJpeg(httpGet(server->port(), target).body);
            // The rectangle's middle; a scaled picture filters its pixels with their neighbours, so
            // there only rectangles that cover several pixels.
            const double scale = static_cast<double>(picture.width) / kWidth;
            if (scale != 1 && (rectangle.width < 4 || rectangle.height < 4)) {
                continue;
            }
            const int x =
                std::min(static_cast<int>((rectangle.x + rectangle.width / 2) * scale), picture.width - 1);
            const int y =
                std::min(static_cast<int>((rectangle.y + rectangle.height / 2) * scale), picture.height - 1);
            if (std::string(target).find('t') != std::string::npos && y < 20 && x < 150) {
                continue; // under the stamp
            }
            const std::vector<int> pixel = picture.at(x, y);
            EXPECT_NEAR(0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2], level, 12);
        }
    }
    stop(*server);
}

} // namespace
} // namespace vexa
