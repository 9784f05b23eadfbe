#include "ServerPlatform.h"

#include "WindowsText.h"

#include <array>
#include <memory>
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace vexa {

namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (arguments == nullptr) {
        throw lastErrorOf("CommandLineToArgvW");
    }
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) {
        result.push_back(utf8FromWide(arguments.get()[i]));
    }
    return result;
}

// TLS (SChannel) is not part of the Windows build yet: the command line refuses its options.
bool hasTls() { return false; }

std::string screenOptionsUsage() {
    return "      --screen NAME   where the picture comes from: gdi (the primary monitor of\n"
           "                    this session) or test-pattern (colour bars);\n"
           "                    default: %VEXA_SCREEN%, else gdi\n";
}

std::string authFileUsage() {
    return "      --auth-file FILE  ask for a user name and password (HTTP Basic); FILE has\n"
           "                    user:hash lines and must not be readable by Everyone or\n"
           "                    Users; a file made in your own profile folder is not, e.g.\n"
           "                    vexa-server --hash-password alice >> %USERPROFILE%\\vexa-users\n"
           "                    (Basic sends the password readable, and this build has no\n"
           "                    TLS: use it on networks you trust only)\n";
}

void loadTls(const ServerCommandLine&, NetworkOptions&) {}

std::string currentUserName() {
    std::array<wchar_t, 257> name{}; // UNLEN + 1
    DWORD size = static_cast<DWORD>(name.size());
    if (!GetUserNameW(name.data(), &size) || size == 0) {
        return {};
    }
    return utf8FromWide(std::wstring_view(name.data(), size - 1));
}

} // namespace vexa
