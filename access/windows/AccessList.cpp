#include "AccessList.h"

#include <array>

namespace vexa {
namespace {

/// The groups a private file grants nothing to, with the names the message gives them.
struct WideGroup {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
};
constexpr std::array<WideGroup, 5> kWideGroups{{{WinWorldSid, "Everyone"},
                                                {WinBuiltinUsersSid, "Users"},
                                                {WinAuthenticatedUserSid, "Authenticated Users"},
                                                {WinBuiltinGuestsSid, "Guests"},
                                                {WinAnonymousSid, "ANONYMOUS LOGON"}}};

/// Rights that let a holder read the file or change it or its access list.
constexpr ACCESS_MASK kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                      GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

} // namespace

std::string wideGroupAllowedBy(const ACL* list) {
    if (list == nullptr) {
        return "Everyone";
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), index, &entry)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kReadOrChange) == 0) {
            continue;
        }
        for (const WideGroup& group : kWideGroups) {
            std::array<BYTE, SECURITY_MAX_SID_SIZE> sid{};
            DWORD size = static_cast<DWORD>(sid.size());
            if (CreateWellKnownSid(group.type, nullptr, sid.data(), &size) &&
                EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid.data())) {
                return group.name;
            }
        }
    }
    return {};
}

} // namespace vexa
