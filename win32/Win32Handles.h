#pragma once

// Owners of Windows handles: the USER and GDI handles a window holds and kernel handles (files,
// mutexes, processes, tokens), each released once, in reverse order of acquisition, whatever ends
// their owner's life (a failed construction included).

// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <type_traits>

namespace vexa {

struct WindowDestroyer {
    /// The window no longer reaches its object (GWLP_USERDATA) before it goes: the messages
    /// its destruction sends find no half-destroyed owner.
    void operator()(HWND window) const {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
};
struct MenuDestroyer {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
struct IconDestroyer {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};

/// A kernel handle; INVALID_HANDLE_VALUE (a failed CreateFileW) is no handle and is not closed.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

} // namespace vexa
