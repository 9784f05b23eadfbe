#pragma once

#include "DialogTypes.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa::form_layout {

/// What a control of the main window is; each toolkit has its own class for each.
enum class ControlKind {
    Label,    ///< a line of text
    SpinEdit, ///< the port field with its up-down arrows
    Picture,  ///< a 48-pixel picture
    Button,   ///< a push button
};

/// One control of the stored layout: its place and size in pixels at 96 dpi, and its designed text.
struct ControlLayout {
    std::string_view name;
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    /// The designed text; empty for a picture, and for a button that takes its action's caption.
    std::string_view text;
    /// The text is centred in the control's width (otherwise it starts at the left).
    bool centred = false;
    /// The label sizes itself to its text once the font is known; its size here is the designed one.
    bool fitsText = false;
};

/// An action of the window's action list: its name and designed caption ("%S" takes the
/// computer name).
struct ActionLayout {
    std::string_view name;
    std::string_view caption;
};

/// The window's caption and the size of its client area; the window is of fixed size.
inline constexpr std::string_view kCaption = kApplicationTitle;
inline constexpr int kClientWidth = 290;
inline constexpr int kClientHeight = 152;

/// The controls in declaration order, which is also their order from back to front.
inline constexpr std::array<ControlLayout, 10> kControls{{
    {"Label1", ControlKind::Label, 8, 12, 75, 12, "コンピュータ名:", false, true},
    {"lblServer", ControlKind::Label, 96, 12, 179, 12, "ここにサーバー名が表示されます。", false, true},
    {"Label2", ControlKind::Label, 8, 36, 72, 12, "ポート番号(&P):", false, true},
    {"txtPort", ControlKind::SpinEdit, 96, 32, 57, 21, "80"},
    {"imgStart", ControlKind::Picture, 16, 56, 48, 48, ""},
    {"imgStop", ControlKind::Picture, 16, 56, 48, 48, ""},
    {"lblInfo", ControlKind::Label, 72, 64, 217, 57, "ここにバージョンが表示されます。", true},
    {"cmdStart", ControlKind::Button, 8, 120, 75, 25, "開始(&S)"},
    {"cmdStop", ControlKind::Button, 96, 120, 75, 25, "停止(&P)"},
    {"cmdClose", ControlKind::Button, 208, 120, 75, 25, ""},
}};

/// The actions in FormAction's order.
inline constexpr std::array<ActionLayout, 4> kActions{{
    {"actStop", "%S - 停止(&P)"},
    {"actStart", "%S - 開始(&S)"},
    {"actExit", "終了(&X)"},
    {"actOpen", "開く(&M)"},
}};

/// The control named `name` (a name the table does not hold raises std::out_of_range).
constexpr const ControlLayout& control(std::string_view name) {
    for (const ControlLayout& layout : kControls) {
        if (layout.name == name) {
            return layout;
        }
    }
    throw std::out_of_range("no control of the main window is named " + std::string(name));
}

/// The designed caption of `action` (FormAction's ordinal).
constexpr std::string_view actionCaption(std::size_t action) { return kActions.at(action).caption; }

} // namespace vexa::form_layout
