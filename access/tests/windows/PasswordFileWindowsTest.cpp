/*
 * Checks the password file against Windows: which hashes this build refuses, which access lists
 * count as private, and what PasswordFile::load says about files it will not take. The helpers
 * fetch security identifiers as byte vectors, and AccessListOf builds a list from them in memory.
 * wideGroupAllowedBy is tested on such lists directly, without a file; the last test then puts one
 * on a real file and goes through load.
 */
#include "AccessList.h"
#include "PasswordFile.h"
#include "PasswordFileFixtures.h"
#include "Win32Handles.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vexa {
namespace {

TEST(PasswordFile, RefusesHashesThisBuildCannotCheckAndSaysWhichItChecks) {
    // The first hash is scrypt too, but with r = 32, so the prefix $7$ alone is not enough to be
    // accepted.
    for (const char* hash :
         {"$7$6U..../....saltsalt$0s0v1m1sbXyDGjjYv.tJstlf12tL08N5ywPebEG9jq4", // r = 32
          "$y$j9T$saltsaltsaltsalt$Mkop2YSmqnE/srxZXCgSM8Zno4NJ3fN6dZnE9U8QZpC",
          "$6$saltsalt$pauPrmdmG4BTE9h2HPmywiw152IFch6BJCEsaY6D.PLTfpV8sqvXwWdyfsgVgozkYH9B80bAip/"
          "08R2BPH2xk/"}) {
        EXPECT_EQ(
            testing::refusalOf(std::string("alice:") + hash + "\n"),
            "password file users: line 1: the password must be an scrypt hash ($7$ with r = 8) (make one "
            "with vexa-server --hash-password), never plain text")
            << hash;
    }
}

/// The security identifier of this process's user.
std::vector<BYTE> currentUserSid() {
    HANDLE opened = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened));
    const UniqueHandle token(opened);
    DWORD size = 0;
    // Called without a buffer, this is expected to fail; it serves to fill in the size needed,
    // which is why its result is not checked.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size));
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The identifier that sid points to lies inside buffer, which ends with this function, so its
    // bytes are copied out.
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    // Goes in as the room available and comes back as the length used, to which the vector is then
    // cut.
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

/// An access list of exactly these entries (rights for a security identifier).
class AccessListOf {
public:
    explicit AccessListOf(const std::vector<std::pair<std::vector<BYTE>, DWORD>>& entries) : buffer_(1024) {
        EXPECT_TRUE(InitializeAcl(list(), static_cast<DWORD>(buffer_.size()), ACL_REVISION));
        for (const auto& [sid, rights] : entries) {
            // AddAccessAllowedAce copies the identifier into the list and does not write to it, so
            // the cast is harmless and entries need not outlive the constructor.
            EXPECT_TRUE(AddAccessAllowedAce(list(), ACL_REVISION, rights, const_cast<BYTE*>(sid.data())));
        }
    }
    // The pointer leads into buffer_ and is valid as long as this object lives.
    ACL* list() { return reinterpret_cast<ACL*>(buffer_.data()); }

private:
    std::vector<BYTE> buffer_;
};

TEST(AccessList, OnlyTheOwnerAndTheSystemsOwnAccountsMayReadOrChangeAPrivateFile) {
    const std::vector<BYTE> user = currentUserSid();
    const std::vector<BYTE> everyone = wellKnownSid(WinWorldSid);
    const std::vector<BYTE> users = wellKnownSid(WinBuiltinUsersSid);
    // What counts is whether a wide group could read or change the contents or the list. Everyone
    // may hold FILE_READ_ATTRIBUTES and SYNCHRONIZE, which give neither. WRITE_DAC alone is too
    // much, since its holder can grant itself the rest. GENERIC_ALL is a bit of its own that does
    // not contain the FILE_READ_DATA bit, so it has to be recognised separately.
    const struct {
        std::vector<std::pair<std::vector<BYTE>, DWORD>> entries;
        const char* allowed; ///< the wide group named, "" for none
    } rows[] = {
        {{{user, FILE_ALL_ACCESS}}, ""},
        {{{user, FILE_ALL_ACCESS},
          {wellKnownSid(WinLocalSystemSid), FILE_ALL_ACCESS},
          {wellKnownSid(WinBuiltinAdministratorsSid), FILE_ALL_ACCESS}},
         ""},
        {{{user, FILE_ALL_ACCESS}, {everyone, FILE_READ_ATTRIBUTES | SYNCHRONIZE}}, ""},
        {{{user, FILE_ALL_ACCESS}, {everyone, FILE_GENERIC_READ}}, "Everyone"},
        {{{user, FILE_ALL_ACCESS}, {users, FILE_READ_DATA}}, "Users"},
        {{{user, FILE_ALL_ACCESS}, {users, GENERIC_ALL}}, "Users"},
        {{{wellKnownSid(WinAuthenticatedUserSid), FILE_WRITE_DATA}, {user, FILE_ALL_ACCESS}},
         "Authenticated Users"},
        {{{user, FILE_ALL_ACCESS}, {wellKnownSid(WinBuiltinGuestsSid), WRITE_DAC}}, "Guests"},
        {{{user, FILE_ALL_ACCESS}, {wellKnownSid(WinAnonymousSid), FILE_APPEND_DATA}}, "ANONYMOUS LOGON"},
    };
    for (const auto& row : rows) {
        AccessListOf list(row.entries);
        EXPECT_EQ(wideGroupAllowedBy(list.list()), row.allowed);
    }
    // A null list means no restriction at all, unlike a list with no entries, which grants nobody
    // access.
    EXPECT_EQ(wideGroupAllowedBy(nullptr), "Everyone") << "no list lets everyone in";
}

using testing::PasswordFileOnDisk;

TEST_F(PasswordFileOnDisk, RefusesAFileEveryoneMayReadAndNamesTheFileWhenItCannotBeRead) {
    // Everyone may read it (Wine gives a file others may read on the Unix side that list too).
    AccessListOf list({{currentUserSid(), FILE_ALL_ACCESS}, {wellKnownSid(WinWorldSid), FILE_GENERIC_READ}});
    // The PROTECTED flag keeps the folder's inheritable entries out, so the file has exactly the
    // two entries above. The call returns its error code directly, hence the comparison with
    // ERROR_SUCCESS.
    ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, list.list(), nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(loadRefusal(), "password file " + path +
                                 ": can be read or written by Everyone; make it private: icacls \"" + path +
                                 "\" /inheritance:r /grant:r \"%USERNAME%:F\"");

    // Everyone can still read the file here, yet the size is what gets reported, so the size
    // refusal takes precedence over the one for the access list.
    std::filesystem::resize_file(path, 1024 * 1024 + 1);
    EXPECT_EQ(loadRefusal(), "password file " + path + ": larger than 1 MiB");
    std::filesystem::remove(path);
    // The text after the prefix comes from the system and can vary, so the test asks just that
    // there is some.
    EXPECT_TRUE(loadRefusal().starts_with("password file " + path + ": ")) << loadRefusal();
    EXPECT_GT(loadRefusal().size(), ("password file " + path + ": ").size()) << "the system's reason follows";
    path = dir.string();
    EXPECT_EQ(loadRefusal(), "password file " + path + ": not a regular file");
}

} // namespace
} // namespace vexa
