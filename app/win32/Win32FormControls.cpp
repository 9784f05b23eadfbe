#include "CallbackGuard.h"
#include "FormLayout.h"
#include "PortFieldFont.h"
#include "TextCase.h"
#include "Win32FormBindings.h"
#include "Win32VexaForm.h"
#include "WindowsText.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>

// The window's controls: built from the stored layout, scaled for the screen's dots per inch, in
// the window's font; the popup menu; and what the logic asks of the controls (FormControls).

namespace vexa {

namespace {

namespace ids = win32_ids;

/// The designed font: "ＭＳ Ｐゴシック", 12 pixels high at 96 dots per inch, Shift-JIS.
constexpr wchar_t kDesignedFont[] = L"ＭＳ Ｐゴシック";
constexpr int kFontHeight = -12;

/// The port field's limits and its arrows' width.
constexpr std::int64_t kPortMin = 0;
constexpr std::int64_t kPortMax = 65535;
constexpr int kPortMaxLength = 5;
constexpr int kUpDownWidth = 15;
/// The smallest character height the port field's font shrinks to (pixels at 96 dpi).
constexpr int kMinPortFontHeight = 8;

/// The popup menu's items from top to bottom; nullopt is a separator.
constexpr std::array<std::optional<FormAction>, 6> kMenuItems{FormAction::actOpen, std::nullopt,
                                                              FormAction::actStop, FormAction::actStart,
                                                              std::nullopt,        FormAction::actExit};

/// A caption as a menu item's link compares it: without "&" and ASCII case.
std::string linkKey(const std::string& caption) {
    std::string key;
    for (const char c : caption) {
        if (c != '&') {
            key += c;
        }
    }
    return toLowerAscii(key);
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring menuText(HMENU menu, int id) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(id), text, 256, MF_BYCOMMAND);
    return text;
}

BOOL CALLBACK setFont(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

/// Collects the family names into a FontList; a name that cannot be kept ends the enumeration,
/// and the failure is raised once GDI has returned.
struct FontList {
    std::vector<std::string> families;
    std::optional<std::string> failure;
};

int CALLBACK collectFont(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
    auto& fonts = *reinterpret_cast<FontList*>(list);
    return guardedCallback(
        [&] {
            fonts.families.push_back(utf8FromWide(font->lfFaceName));
            return 1;
        },
        [&fonts](const std::string& message) { fonts.failure = message; }, 0);
}

void appendMenuItem(HMENU menu, UINT flags, int id, const std::wstring& caption) {
    if (!AppendMenuW(menu, flags, static_cast<UINT_PTR>(id),
                     flags == MF_SEPARATOR ? nullptr : caption.c_str())) {
        throw lastErrorOf("AppendMenuW");
    }
}

/// What the control class and style of a control of the layout are on Windows. A label shows "&" as
/// an accelerator only where its designed text has one: the others show texts of the program's.
DWORD styleOf(const form_layout::ControlLayout& layout) {
    switch (layout.kind) {
    case form_layout::ControlKind::Label:
        return (layout.centred ? SS_CENTER : SS_LEFT) |
               (layout.text.find('&') == std::string_view::npos ? SS_NOPREFIX : 0);
    case form_layout::ControlKind::SpinEdit:
        return WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
    case form_layout::ControlKind::Picture:
        return SS_ICON | SS_REALSIZECONTROL;
    case form_layout::ControlKind::Button:
        return WS_TABSTOP | BS_PUSHBUTTON;
    }
    return 0;
}

const wchar_t* classOf(form_layout::ControlKind kind) {
    switch (kind) {
    case form_layout::ControlKind::SpinEdit:
        return L"EDIT";
    case form_layout::ControlKind::Button:
        return L"BUTTON";
    case form_layout::ControlKind::Label:
    case form_layout::ControlKind::Picture:
        break;
    }
    return L"STATIC";
}

/// The designed text of a control; a button without one takes the caption of its action.
std::string_view designedText(const form_layout::ControlLayout& layout, int id) {
    if (layout.kind == form_layout::ControlKind::Button && layout.text.empty()) {
        for (const FormAction action : ids::kActions) {
            if (ids::buttonOf(action) == id) {
                return form_layout::actionCaption(static_cast<std::size_t>(action));
            }
        }
    }
    return layout.text;
}

} // namespace

int Win32VexaForm::scaled(int pixels) const { return static_cast<int>(pixels * scale_ + 0.5); }

HWND Win32VexaForm::makeControl(const form_layout::ControlLayout& layout) {
    const int id = ids::controlId(layout.name);
    const HWND control = CreateWindowExW(
        0, classOf(layout.kind), wideFromUtf8(designedText(layout, id)).c_str(),
        WS_CHILD | WS_VISIBLE | styleOf(layout), scaled(layout.left), scaled(layout.top),
        scaled(layout.width), scaled(layout.height), Handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        throw lastErrorOf("CreateWindowExW (control " + std::to_string(id) + ")");
    }
    return control;
}

void Win32VexaForm::buildControls() {
    for (const form_layout::ControlLayout& layout : form_layout::kControls) {
        const HWND control = makeControl(layout);
        switch (layout.kind) {
        case form_layout::ControlKind::SpinEdit:
            buildPortField(control);
            break;
        case form_layout::ControlKind::Picture:
            // A picture control takes the size of its icon: the layout's size is put back after.
            SendMessageW(control, STM_SETICON,
                         reinterpret_cast<WPARAM>(pictures_[layout.name == "imgStart" ? 0 : 1].get()), 0);
            SetWindowPos(control, nullptr, scaled(layout.left), scaled(layout.top), scaled(layout.width),
                         scaled(layout.height), SWP_NOZORDER);
            break;
        case form_layout::ControlKind::Label:
        case form_layout::ControlKind::Button:
            break;
        }
    }
    for (const FormAction action : ids::kActions) {
        actionCaptions_[static_cast<std::size_t>(action)] =
            std::string(form_layout::actionCaption(static_cast<std::size_t>(action)));
    }
    applyFont(kDesignedFont);
}

// txtPort: an edit with the arrows inside its right edge.
void Win32VexaForm::buildPortField(HWND port) {
    SetWindowLongPtrW(port, GWL_EXSTYLE, GetWindowLongPtrW(port, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(port, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    txtPort_ = std::make_unique<Win32SpinEdit>(
        port,
        Win32SpinEdit::Limits{kPortMin, kPortMax, kPortMaxLength, scaled(kUpDownWidth), ids::txtPortUpDown});
    txtPort_->onError = [this](const std::string& message) { reportEscapedError(message); };
}

void Win32VexaForm::buildMenu() {
    popupMenu_.reset(CreatePopupMenu());
    if (!popupMenu_) {
        throw lastErrorOf("CreatePopupMenu");
    }
    const HMENU menu = popupMenu_.get();
    for (const std::optional<FormAction>& item : kMenuItems) {
        if (item) {
            appendMenuItem(menu, MF_STRING, ids::menuItemOf(*item),
                           wideFromUtf8(form_layout::actionCaption(static_cast<std::size_t>(*item))));
        } else {
            appendMenuItem(menu, MF_SEPARATOR, 0, {});
        }
    }
    // The default item shows in bold.
    SetMenuDefaultItem(menu, ids::mnuOpen, FALSE);
}

void Win32VexaForm::applyFont(const std::wstring& family) {
    LOGFONTW description{};
    description.lfHeight = scaled(-kFontHeight) * -1;
    description.lfCharSet = SHIFTJIS_CHARSET;
    description.lfWeight = FW_NORMAL;
    std::wcsncpy(description.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    UniqueFont font(CreateFontIndirectW(&description));
    if (!font) {
        throw lastErrorOf("CreateFontIndirectW");
    }
    EnumChildWindows(Handle(), setFont, reinterpret_cast<LPARAM>(font.get()));
    // The controls have let go of the old fonts.
    font_ = std::move(font);
    portFont_.reset();
    for (const int label : {ids::Label1, ids::lblServer, ids::Label2}) {
        fitLabel(label);
    }
    // The designed face fits the widest port into the designed field; a stand-in (Wine's IPA
    // faces, a system without the Japanese fonts) may not: the field then keeps its place and
    // size and takes the face a little smaller.
    portFont_ = fitFieldFont(*txtPort_, std::to_wstring(kPortMax), description, scaled(kMinPortFontHeight));
}

void Win32VexaForm::fitLabel(int id) {
    const HWND label = Control(id);
    const HDC context = GetDC(label);
    const HGDIOBJ old = SelectObject(context, font_.get());
    const std::wstring text = windowText(label);
    RECT bounds{0, 0, 0, 0};
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(context, old);
    ReleaseDC(label, context);
    SetWindowPos(label, nullptr, 0, 0, bounds.right, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

// FormControls

std::vector<std::string> Win32VexaForm::installedFonts() const {
    FontList fonts;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &query, collectFont, reinterpret_cast<LPARAM>(&fonts), 0);
    ReleaseDC(nullptr, screen);
    if (fonts.failure) {
        throw std::runtime_error(fonts.failure->empty() ? "EnumFontFamiliesExW" : *fonts.failure);
    }
    return std::move(fonts.families);
}

void Win32VexaForm::setFontFamily(const std::string& family) { applyFont(wideFromUtf8(family)); }

void Win32VexaForm::setServerName(const std::string& name) {
    SetWindowTextW(Control(ids::lblServer), wideFromUtf8(name).c_str());
    fitLabel(ids::lblServer);
}

void Win32VexaForm::setInfoText(const std::string& text) {
    // A static control breaks lines at CR LF.
    std::wstring wide;
    for (const wchar_t c : wideFromUtf8(text)) {
        if (c == L'\n') {
            wide += L'\r';
        }
        wide += c;
    }
    SetWindowTextW(Control(ids::lblInfo), wide.c_str());
}

void Win32VexaForm::setActionCaption(FormAction action, const std::string& caption) {
    std::string& current = actionCaptions_[static_cast<std::size_t>(action)];
    // The action links: a button follows only when it shows the old caption exactly, a menu item
    // when it shows it without regard to case and "&".
    if (const int button = ids::buttonOf(action); button != 0) {
        if (utf8FromWide(windowText(Control(button))) == current) {
            SetWindowTextW(Control(button), wideFromUtf8(caption).c_str());
        }
    }
    const int item = ids::menuItemOf(action);
    if (linkKey(utf8FromWide(menuText(popupMenu_.get(), item))) == linkKey(current)) {
        ModifyMenuW(popupMenu_.get(), static_cast<UINT>(item), MF_BYCOMMAND | MF_STRING,
                    static_cast<UINT_PTR>(item), wideFromUtf8(caption).c_str());
    }
    current = caption;
}

void Win32VexaForm::setActionEnabled(FormAction action, bool enabled) {
    if (const int button = ids::buttonOf(action); button != 0) {
        EnableWindow(Control(button), enabled ? TRUE : FALSE);
    }
    EnableMenuItem(popupMenu_.get(), static_cast<UINT>(ids::menuItemOf(action)),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

std::int64_t Win32VexaForm::portValue() { return txtPort_->Value(); }

void Win32VexaForm::setPortValue(std::int64_t value) { txtPort_->SetValue(value); }

void Win32VexaForm::setPortEnabled(bool enabled) { txtPort_->SetEnabled(enabled); }

void Win32VexaForm::showServicePicture(bool running) {
    ShowWindow(Control(ids::imgStart), running ? SW_SHOW : SW_HIDE);
    ShowWindow(Control(ids::imgStop), running ? SW_HIDE : SW_SHOW);
}

bool Win32VexaForm::canFocusButton(FormButton button) const {
    const HWND control = Control(button == FormButton::cmdStart ? ids::cmdStart : ids::cmdStop);
    return IsWindowVisible(Handle()) && IsWindowEnabled(control);
}

void Win32VexaForm::focusButton(FormButton button) {
    SetFocus(Control(button == FormButton::cmdStart ? ids::cmdStart : ids::cmdStop));
}

} // namespace vexa
