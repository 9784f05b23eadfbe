#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <string>

namespace vexa {

/// The numeric spin edit on Windows: an edit control with an up-down control inside its right
/// edge, both applying the spin edit's rules: only accepted characters are typed, the arrows and
/// the arrow keys step by one within the limits, leaving the field brings its value into range,
/// and a text that is no number becomes the lower limit. The edit belongs to its parent window;
/// this object subclasses it, makes the arrows as its child and must go before it.
class Win32SpinEdit {
public:
    struct Limits {
        std::int64_t minValue = 0;
        std::int64_t maxValue = 0;
        int maxLength = 0;   ///< characters the field takes
        int arrowsWidth = 0; ///< pixels
        int upDownId = 0;    ///< the up-down control's identifier
    };

    /// Throws, naming the step, when the arrows cannot be made or the edit not subclassed.
    Win32SpinEdit(HWND edit, const Limits& limits);
    ~Win32SpinEdit();
    Win32SpinEdit(const Win32SpinEdit&) = delete;
    Win32SpinEdit& operator=(const Win32SpinEdit&) = delete;

    /// The value the text shows; a text that is no number becomes the lower limit first.
    std::int64_t Value();
    void SetValue(std::int64_t value);
    /// Enables or disables the edit and its arrows together.
    void SetEnabled(bool enabled);
    HWND Edit() const { return edit_; }
    /// The pixels a text can take without scrolling: the edit's client width without its margins
    /// (the right one keeping the text off the arrows), its own gap and the caret.
    int TextAreaWidth() const;
    /// The pixels `text` takes in the edit's font. Throws, naming the step, when it cannot be
    /// measured.
    int TextWidth(const std::wstring& text) const;
    HWND UpDown() const { return upDown_; }

    /// Receives the message of an error raised while the edit handled a message (it is never
    /// thrown back to the system).
    std::function<void(const std::string& message)> onError;

private:
    static LRESULT CALLBACK subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR id, DWORD_PTR self);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void setMargins();
    std::int64_t readValue();
    void writeValue(std::int64_t value);
    void step(bool up);
    void clamp();
    void selectAllUnlessClicking();

    HWND edit_;
    HWND upDown_ = nullptr;
    Limits limits_;
};

} // namespace vexa
