#include "PrivateFile.h"

#include "AccessList.h"
#include "Win32Handles.h"
#include "WindowsText.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <array>
#include <memory>
#include <string>
#include <utility>

namespace vexa {
namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::string readPrivateFile(const std::string& path, std::string_view label, std::size_t maxBytes) {
    const std::string name = std::string(label) + " " + path + ": ";
    const auto refusal = [&name](std::string reason, bool sharedWithOthers = false) {
        return PrivateFileError(name, std::move(reason), sharedWithOthers);
    };
    const auto fail = [&refusal](DWORD code) { return refusal(systemErrorText(code)); };
    // Backup semantics open a folder too, so that it is named as such.
    const UniqueHandle file(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | READ_CONTROL,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        throw fail(GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) {
        throw fail(GetLastError());
    }
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        GetFileType(file.get()) != FILE_TYPE_DISK) {
        throw refusal("not a regular file");
    }
    const std::string tooLarge = "larger than " + sizeText(maxBytes);
    const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    if (size > maxBytes) {
        throw refusal(tooLarge);
    }

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &list, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        throw refusal("cannot read its access list: " + systemErrorText(status));
    }
    const std::unique_ptr<void, LocalFreer> descriptorOwner(descriptor);
    const std::string mending =
        "; make it private: icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
    if (const std::string group = wideGroupAllowedBy(list); !group.empty()) {
        throw refusal((list == nullptr ? "has no access list, so everyone can read and change it"
                                       : "can be read or written by " + group) +
                          mending,
                      true);
    }

    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            throw fail(GetLastError());
        }
        if (got == 0) {
            break;
        }
        text.append(chunk.data(), got);
        if (text.size() > maxBytes) {
            throw refusal(tooLarge);
        }
    }
    return text;
}

} // namespace vexa
