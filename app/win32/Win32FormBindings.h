#pragma once

// Which Win32 control shows each control of the stored layout, and which button and menu item
// show each action: shared by the window's parts and its tests.
#include "FormControls.h"
#include "Win32FormIds.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa::win32_ids {

struct NamedControl {
    std::string_view name;
    int id;
};

inline constexpr std::array<NamedControl, 10> kNamedControls{{
    {"Label1", Label1},
    {"lblServer", lblServer},
    {"Label2", Label2},
    {"txtPort", txtPort},
    {"imgStart", imgStart},
    {"imgStop", imgStop},
    {"lblInfo", lblInfo},
    {"cmdStart", cmdStart},
    {"cmdStop", cmdStop},
    {"cmdClose", cmdClose},
}};

/// The identifier of the control the layout names `name` (std::out_of_range for another name).
constexpr int controlId(std::string_view name) {
    for (const NamedControl& control : kNamedControls) {
        if (control.name == name) {
            return control.id;
        }
    }
    throw std::out_of_range("no Win32 control for " + std::string(name));
}

/// The button that shows `action`, or 0.
constexpr int buttonOf(FormAction action) {
    switch (action) {
    case FormAction::actStart:
        return cmdStart;
    case FormAction::actStop:
        return cmdStop;
    case FormAction::actExit:
        return cmdClose;
    case FormAction::actOpen:
        return 0;
    }
    return 0;
}

/// The popup menu's item that shows `action`.
constexpr int menuItemOf(FormAction action) {
    switch (action) {
    case FormAction::actStart:
        return mnuStart;
    case FormAction::actStop:
        return mnuStop;
    case FormAction::actExit:
        return mnuExit;
    case FormAction::actOpen:
        return mnuOpen;
    }
    return 0;
}

/// Every action, in FormAction's order.
inline constexpr std::array<FormAction, 4> kActions{FormAction::actStop, FormAction::actStart,
                                                    FormAction::actExit, FormAction::actOpen};

} // namespace vexa::win32_ids
