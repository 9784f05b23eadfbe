// The program's pictures as Windows reads them: each icon holds the sizes the system asks for at
// 100 to 200 % (and Explorer's large views, the 256-pixel entry compressed as PNG), the
// notification area's pictures load at the size the system asks for, and vexa-server.exe carries
// the program's icon too.
#include "Win32FormIds.h"
#include "Win32Pictures.h"
#include "WindowsText.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace vexa {
namespace {

#pragma pack(push, 2)
/// One entry of an icon group resource (RT_GROUP_ICON), as the resource compiler writes it.
struct GroupEntry {
    BYTE width; ///< 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitsPerPixel;
    DWORD bytes;
    WORD id; ///< the RT_ICON resource with the entry's image
};
#pragma pack(pop)

struct Entry {
    int size;
    int bitsPerPixel;
    std::string image; ///< the image's first bytes
};

/// The entries of icon group `id` in `module`.
std::vector<Entry> entriesOf(HMODULE module, int id) {
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    if (group == nullptr) {
        ADD_FAILURE() << "no icon group " << id;
        return {};
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const DWORD size = SizeofResource(module, group);
    WORD count = 0;
    std::memcpy(&count, bytes + 4, sizeof(count));
    EXPECT_GE(size, 6 + count * sizeof(GroupEntry));
    std::vector<Entry> entries;
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupEntry) <= size; ++i) {
        GroupEntry entry{};
        std::memcpy(&entry, bytes + 6 + i * sizeof(GroupEntry), sizeof(entry));
        const HRSRC image =
            FindResourceW(module, MAKEINTRESOURCEW(entry.id), reinterpret_cast<LPCWSTR>(RT_ICON));
        std::string head;
        if (image != nullptr && SizeofResource(module, image) >= 8) {
            head.assign(static_cast<const char*>(LockResource(LoadResource(module, image))), 8);
        }
        entries.push_back({entry.width == 0 ? 256 : entry.width, entry.bitsPerPixel, head});
    }
    return entries;
}

std::set<int> sizesOf(const std::vector<Entry>& entries) {
    std::set<int> sizes;
    for (const Entry& entry : entries) {
        sizes.insert(entry.size);
    }
    return sizes;
}

TEST(ProgramIcons, EachIconHoldsTheSizesWindowsAsksFor) {
    const HMODULE self = GetModuleHandleW(nullptr);
    struct Row {
        int id;
        std::set<int> sizes;
    };
    const Row rows[] = {
        {VEXA_IDI_MAIN, {16, 20, 24, 32, 40, 48, 64, 256}},
        {VEXA_IDI_RUNNING, {48, 60, 72, 96}},
        {VEXA_IDI_STOPPED, {48, 60, 72, 96}},
        {VEXA_IDI_TRAY_RUNNING, {16, 20, 24, 32, 40, 48}},
        {VEXA_IDI_TRAY_STOPPED, {16, 20, 24, 32, 40, 48}},
    };
    for (const Row& row : rows) {
        const std::vector<Entry> entries = entriesOf(self, row.id);
        EXPECT_EQ(sizesOf(entries), row.sizes) << "icon " << row.id;
        for (const Entry& entry : entries) {
            EXPECT_EQ(entry.bitsPerPixel, 32) << "icon " << row.id << ", " << entry.size << " px";
            const bool png = entry.image == "\x89PNG\r\n\x1a\n";
            EXPECT_EQ(png, entry.size == 256) << "icon " << row.id << ", " << entry.size
                                              << " px: only the 256-pixel entry is PNG-compressed";
        }
    }
}

// At each setting of the display (ctest runs this at 96, 120 and 144 dots per inch) the
// notification area's pictures come at the size the system asks for, from an entry of their own.
TEST(ProgramIcons, TheTrayPicturesLoadAtTheSizeTheSystemAsksFor) {
    const HMODULE self = GetModuleHandleW(nullptr);
    const int asked = GetSystemMetrics(SM_CXSMICON);
    for (const int id : {VEXA_IDI_TRAY_RUNNING, VEXA_IDI_TRAY_STOPPED}) {
        const UniqueIcon icon = loadSmallIcon(self, id);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_EQ(bitmap.bmWidth, asked) << "icon " << id;
        EXPECT_EQ(bitmap.bmHeight, asked) << "icon " << id;
        EXPECT_TRUE(sizesOf(entriesOf(self, id)).contains(asked))
            << "icon " << id << ": no entry of " << asked << " px, so the picture is scaled";
    }
}

TEST(ProgramIcons, VexaServerCarriesTheProgramsIcon) {
    const char* path = std::getenv("VEXA_SERVER_EXE");
    ASSERT_NE(path, nullptr) << "VEXA_SERVER_EXE names vexa-server.exe";
    const HMODULE server = LoadLibraryExW(wideFromUtf8(path).c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(server, nullptr) << path << ": " << systemErrorText(GetLastError());
    EXPECT_EQ(sizesOf(entriesOf(server, VEXA_IDI_MAIN)), (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    FreeLibrary(server);
}

} // namespace
} // namespace vexa
