// The screen cast's format table, chunk checks and restore-token file, without a desktop.
#include "ScreenCastFormats.h"

#include "RestoreTokenFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <spa/param/video/raw.h>
#include <sys/stat.h>

namespace vexa {
namespace {

TEST(ScreenCastFormats, EveryLayoutBecomesBgrx) {
    // One pixel with B=0x10, G=0x20, R=0x30 and filler 0x99, in each layout's byte order.
    struct Row {
        std::uint32_t format;
        std::array<std::uint8_t, 4> bytes;
    };
    const Row rows[] = {
        {SPA_VIDEO_FORMAT_BGRx, {0x10, 0x20, 0x30, 0x99}}, {SPA_VIDEO_FORMAT_BGRA, {0x10, 0x20, 0x30, 0x99}},
        {SPA_VIDEO_FORMAT_RGBx, {0x30, 0x20, 0x10, 0x99}}, {SPA_VIDEO_FORMAT_RGBA, {0x30, 0x20, 0x10, 0x99}},
        {SPA_VIDEO_FORMAT_xRGB, {0x99, 0x30, 0x20, 0x10}}, {SPA_VIDEO_FORMAT_xBGR, {0x99, 0x10, 0x20, 0x30}},
    };
    ASSERT_EQ(screenCastFormats().size(), std::size(rows));
    for (const Row& row : rows) {
        const ScreenCastFormat* format = findScreenCastFormat(row.format);
        ASSERT_NE(format, nullptr) << row.format;
        SCOPED_TRACE(format->name);
        // Two rows of three pixels with 4 bytes of padding each; the padding must not leak in.
        std::vector<std::uint8_t> source(2 * 16, 0xee);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                std::copy(row.bytes.begin(), row.bytes.end(), source.begin() + y * 16 + x * 4);
            }
        }
        std::vector<std::uint8_t> target(2 * 12);
        convertCastFrame(*format, source.data(), 16, FrameView{target.data(), 3, 2, 12});
        for (int pixel = 0; pixel < 6; ++pixel) {
            EXPECT_EQ(target[pixel * 4 + 0], 0x10);
            EXPECT_EQ(target[pixel * 4 + 1], 0x20);
            EXPECT_EQ(target[pixel * 4 + 2], 0x30);
        }
    }
    EXPECT_EQ(findScreenCastFormat(SPA_VIDEO_FORMAT_RGB), nullptr) << "24-bit layouts are not offered";
    EXPECT_EQ(findScreenCastFormat(SPA_VIDEO_FORMAT_NV12), nullptr);
}

TEST(ScreenCastFormats, ChunksThatCannotHoldTheWholePictureAreRefused) {
    // 10 x 4 pixels: rows of 40 bytes; the last row needs no padding.
    struct Row {
        const char* name;
        CastChunk chunk;
        std::optional<std::ptrdiff_t> stride;
    };
    const Row rows[] = {
        {"packed", {0, 160, 40, 160}, 40},
        {"stride 0 means packed", {0, 160, 0, 160}, 40},
        {"padded rows", {0, 64 * 3 + 40, 64, 64 * 4}, 64},
        {"offset inside the mapping", {100, 160, 40, 260}, 40},
        {"offset one past the mapping", {101, 160, 40, 260}, std::nullopt},
        {"chunk one byte short", {0, 159, 40, 160}, std::nullopt},
        {"empty chunk (cursor-only update)", {0, 0, 40, 160}, std::nullopt},
        {"stride shorter than a row", {0, 160, 36, 160}, std::nullopt},
        {"negative stride", {0, 160, -40, 160}, std::nullopt},
        {"huge offset", {0xffffffffu, 160, 40, 0xffffffffu}, std::nullopt},
        {"huge stride", {0, 0xffffffffu, 0x7fffffff, 0xffffffffu}, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(checkedCastStride(row.chunk, 10, 4), row.stride) << row.name;
    }
    EXPECT_EQ(checkedCastStride({0, 160, 40, 160}, 0, 4), std::nullopt) << "no picture";
    EXPECT_EQ(checkedCastStride({0, 160, 40, 160}, 10, 0), std::nullopt) << "no picture";
}

class RestoreTokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexa-token-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(RestoreTokenFileTest, KeepsATokenForItsUserOnlyAndForgetsIt) {
    const RestoreTokenFile tokens(folder / "state" / "vexa" / "screencast-restore-token");
    EXPECT_EQ(tokens.load(), "");
    const std::string token = "0f4e6d4c-1b2a-4c3d-9e8f-a1b2c3d4e5f6";
    EXPECT_EQ(tokens.store(token), "");
    EXPECT_EQ(tokens.load(), token);
    struct stat info {};
    ASSERT_EQ(::stat(tokens.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(tokens.path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(tokens.path().parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(tokens.store(""), "");
    EXPECT_FALSE(std::filesystem::exists(tokens.path()));
    EXPECT_EQ(tokens.store(""), "") << "removing what is not there";
}

TEST_F(RestoreTokenFileTest, IgnoresWhatThePortalWouldReject) {
    const RestoreTokenFile tokens(folder / "token");
    for (const char* content :
         {"", "not-a-token\n", "0f4e6d4c-1b2a-4c3d-9e8f-a1b2c3d4e5f", "0f4e6d4c1b2a4c3d9e8fa1b2c3d4e5f6abcd",
          "0f4e6d4c-1b2a-4c3d-9e8f-a1b2c3d4e5fg", "0f4e6d4c-1b2a-4c3d-9e8f-a1b2c3d4e5f6-and-more"}) {
        std::ofstream(tokens.path()) << content;
        EXPECT_EQ(tokens.load(), "") << content;
    }
    std::ofstream(tokens.path()) << "0F4E6D4C-1B2A-4C3D-9E8F-A1B2C3D4E5F6\r\n";
    EXPECT_EQ(tokens.load(), "0F4E6D4C-1B2A-4C3D-9E8F-A1B2C3D4E5F6");

    // A link planted in place of the file is not followed.
    std::filesystem::remove(tokens.path());
    std::ofstream(folder / "elsewhere") << "0f4e6d4c-1b2a-4c3d-9e8f-a1b2c3d4e5f6";
    std::filesystem::create_symlink(folder / "elsewhere", tokens.path());
    EXPECT_EQ(tokens.load(), "");
}

TEST(RestoreTokenFilePath, FollowsXdgStateHomeElseHome) {
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto state = saved("XDG_STATE_HOME");
    const auto home = saved("HOME");
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    ::setenv("HOME", "/home/user", 1);
    EXPECT_EQ(RestoreTokenFile::defaultPath(), "/srv/state/vexa/screencast-restore-token");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(RestoreTokenFile::defaultPath(), "/home/user/.local/state/vexa/screencast-restore-token");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RestoreTokenFile::defaultPath(), "/home/user/.local/state/vexa/screencast-restore-token");
    ::unsetenv("HOME");
    EXPECT_EQ(RestoreTokenFile::defaultPath(), "");
    state ? ::setenv("XDG_STATE_HOME", state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
} // namespace vexa
