#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

/// The actions of the main window's action list, in its order.
enum class FormAction { actStop, actStart, actExit, actOpen };

/// The buttons the handlers give the focus to.
enum class FormButton { cmdStart, cmdStop };

/// The controls of the main window's stored layout as its logic sees them: the font, the labels'
/// texts, the actions with the buttons and menu items bound to them, the port field, the service
/// pictures and the focus.
class FormControls {
public:
    virtual ~FormControls() = default;

    /// The family names of the installed fonts.
    virtual std::vector<std::string> installedFonts() const = 0;
    /// The window's font becomes the face `family` (height, character set and style stay); the
    /// labels that size themselves fit their text again.
    virtual void setFontFamily(const std::string& family) = 0;
    /// lblServer's caption, the label fitted to it.
    virtual void setServerName(const std::string& name) = 0;
    /// lblInfo's caption; lines break at LF only.
    virtual void setInfoText(const std::string& text) = 0;

    // Actions: the buttons and menu items bound to an action follow its caption by the action
    // links' rules and its enabled state.

    virtual void setActionCaption(FormAction action, const std::string& caption) = 0;
    virtual void setActionEnabled(FormAction action, bool enabled) = 0;

    // Controls.

    /// txtPort's Value: the text as a number; a text that is not one becomes MinValue first.
    virtual std::int64_t portValue() = 0;
    /// Writes txtPort's Value, without range check.
    virtual void setPortValue(std::int64_t value) = 0;
    /// Enables or disables txtPort together with its up-down arrows.
    virtual void setPortEnabled(bool enabled) = 0;
    /// Shows imgStart and hides imgStop (`running`), or the other way round.
    virtual void showServicePicture(bool running) = 0;
    /// Whether `button` can take the focus now (it is enabled).
    virtual bool canFocusButton(FormButton button) const = 0;
    virtual void focusButton(FormButton button) = 0;
};

} // namespace vexa
