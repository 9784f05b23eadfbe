#include "AccessList.h"
#include "PasswordHashing.h"
#include "WindowsText.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <array>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace vexa {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::string readPrivateFile(const std::string& path, std::string_view label, std::size_t maxBytes) {
    const std::string name = std::string(label) + " " + path + ": ";
    const auto fail = [&name](DWORD code) { return std::runtime_error(name + systemErrorText(code)); };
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
        throw std::runtime_error(name + "not a regular file");
    }
    const std::string tooLarge = name + "larger than " + sizeText(maxBytes);
    const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    if (size > maxBytes) {
        throw std::runtime_error(tooLarge);
    }

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &list, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error(name + "cannot read its access list: " + systemErrorText(status));
    }
    const std::unique_ptr<void, LocalFreer> descriptorOwner(descriptor);
    const std::string mending =
        "; make it private: icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
    if (const std::string group = wideGroupAllowedBy(list); !group.empty()) {
        throw std::runtime_error(name +
                                 (list == nullptr ? "has no access list, so everyone can read and change it"
                                                  : "can be read or written by " + group) +
                                 mending);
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
            throw std::runtime_error(tooLarge);
        }
    }
    return text;
}

} // namespace vexa
