// JPEG structure and colours of encoded synthetic pictures.
#include "JpegEncoder.h"

#include "CaptureError.h"
#include "JpegDecode.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

struct Picture {
    Picture(int width, int height) : pixels(static_cast<std::size_t>(width) * height * 4, 0) {
        view = FrameView{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};
    }
    void fill(int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                std::uint8_t* p = view.row(y) + 4 * x;
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    }
    std::vector<std::uint8_t> pixels;
    FrameView view;
};

/// The segments of a JPEG stream up to the start of scan: marker and payload.
std::vector<std::pair<int, std::vector<std::uint8_t>>> segments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> found;
    std::size_t position = 2;
    while (position + 4 <= jpeg.size() && jpeg[position] == 0xFF) {
        const int marker = jpeg[position + 1];
        const std::size_t length = (jpeg[position + 2] << 8) | jpeg[position + 3];
        found.emplace_back(marker, std::vector<std::uint8_t>(jpeg.begin() + position + 4,
                                                             jpeg.begin() + position + 2 + length));
        if (marker == 0xDA) {
            break;
        }
        position += 2 + length;
    }
    return found;
}

TEST(JpegEncoder, WritesBaselineJfifWithQualityHundredTablesAndFourTwoZero) {
    Picture picture(33, 17);
    const std::vector<std::uint8_t> jpeg = encodeJpeg(picture.view);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

    int quantisationTables = 0;
    bool sawFrame = false;
    bool sawJfif = false;
    int scans = 0;
    for (const auto& [marker, payload] : segments(jpeg)) {
        switch (marker) {
        case 0xE0: // JFIF 1.01, aspect ratio only, 1:1, no thumbnail
            ASSERT_EQ(payload.size(), 14u);
            EXPECT_EQ(std::string(payload.begin(), payload.begin() + 5), std::string("JFIF\0", 5));
            EXPECT_EQ(payload[5], 1);
            EXPECT_EQ(payload[6], 1);
            EXPECT_EQ(payload[7], 0);
            EXPECT_EQ((payload[8] << 8) | payload[9], 1);
            EXPECT_EQ((payload[10] << 8) | payload[11], 1);
            EXPECT_EQ(payload[12], 0);
            EXPECT_EQ(payload[13], 0);
            sawJfif = true;
            break;
        case 0xDB: // every table 8-bit and every entry 1
            for (std::size_t i = 0; i < payload.size(); i += 65) {
                EXPECT_EQ(payload[i] >> 4, 0) << "8-bit precision";
                for (std::size_t k = 1; k <= 64; ++k) {
                    EXPECT_EQ(payload[i + k], 1);
                }
                ++quantisationTables;
            }
            break;
        case 0xC0: // baseline: 8 bits, size, three components: Y 2x2 table 0, Cb and Cr 1x1 table 1
            ASSERT_EQ(payload.size(), 15u);
            EXPECT_EQ(payload[0], 8);
            EXPECT_EQ((payload[1] << 8) | payload[2], 17);
            EXPECT_EQ((payload[3] << 8) | payload[4], 33);
            EXPECT_EQ(payload[5], 3);
            EXPECT_EQ(std::vector<int>(payload.begin() + 6, payload.end()),
                      (std::vector<int>{1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
            sawFrame = true;
            break;
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC9:
        case 0xCA:
            ADD_FAILURE() << "not a baseline frame: " << std::hex << marker;
            break;
        case 0xDA:
            ++scans;
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(sawJfif);
    EXPECT_TRUE(sawFrame);
    EXPECT_EQ(quantisationTables, 2);
    EXPECT_EQ(scans, 1);
}

TEST(JpegEncoder, KeepsColoursAndTheirPlaces) {
    Picture picture(64, 48);
    picture.fill(0, 0, 32, 24, 255, 0, 0);
    picture.fill(32, 0, 32, 24, 0, 255, 0);
    picture.fill(0, 24, 32, 24, 0, 0, 255);
    picture.fill(32, 24, 32, 24, 255, 255, 255);
    const testing::DecodedJpeg decoded = testing::decodeJpeg(encodeJpeg(picture.view));
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 48);
    const struct {
        int x, y;
        std::vector<int> rgb;
    } probes[] = {{8, 8, {255, 0, 0}}, {48, 8, {0, 255, 0}}, {8, 40, {0, 0, 255}}, {48, 40, {255, 255, 255}}};
    for (const auto& probe : probes) {
        const std::vector<int> got = decoded.at(probe.x, probe.y);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(got[channel], probe.rgb[channel], 3)
                << probe.x << "," << probe.y << " channel " << channel;
        }
    }
}

TEST(JpegEncoder, EmptyPictureGivesNoBytes) {
    Picture picture(1, 1);
    picture.view.width = 0;
    EXPECT_TRUE(encodeJpeg(picture.view).empty());
    picture.view.width = 1;
    picture.view.height = 0;
    EXPECT_TRUE(encodeJpeg(picture.view).empty());
}

TEST(JpegEncoder, LargeOutputGrowsPastTheFirstBuffer) {
    // Noise at quality 100 makes several megabytes, well past the first output buffer.
    Picture picture(1024, 1024);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : picture.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::vector<std::uint8_t> jpeg = encodeJpeg(picture.view);
    EXPECT_GT(jpeg.size(), 1024u * 1024u);
    EXPECT_EQ(testing::decodeJpeg(jpeg).width, 1024);
}

TEST(JpegEncoder, FatalLibraryErrorBecomesJpegError) {
    // libjpeg refuses pictures over 65500 pixels a side.
    std::vector<std::uint8_t> row(70000 * 4);
    const FrameView tooWide{row.data(), 70000, 1, static_cast<std::ptrdiff_t>(row.size())};
    try {
        encodeJpeg(tooWide);
        FAIL() << "no failure";
    } catch (const CaptureError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("JPEG エラー #", 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()), "JPEG エラー #0");
    }
}

} // namespace
} // namespace vexa
