/*
 * Finds the full path of the running program as UTF-8, enlarging the buffer until the path fits;
 * empty if the system call fails.
 */
#include "OwnExecutable.h"

#include "WindowsText.h"

#include <windows.h>

namespace vexa {

std::string ownExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A truncated path returns the full buffer size, so only a smaller length proves that it
        // fitted.
        if (length < path.size()) {
            path.resize(length);
            return utf8FromWide(path);
        }
        path.resize(path.size() * 2); // cut off: try again with more room
    }
}

} // namespace vexa
