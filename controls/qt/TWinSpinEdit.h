#pragma once

#include "TUpDown.h"

#include <QClipboard>
#include <QLineEdit>
#include <cstdint>
#include <functional>

namespace vexa {

/// A one-line edit for a whole number with an up-down button inside its right edge. The
/// number lives in the text: `Value` reads it (a text that is not a number becomes `MinValue`)
/// and writes it. The arrows of `UpDown` and the Up and Down keys step it by `Increment`, and
/// it is brought into `MinValue`..`MaxValue` when stepped and when the focus leaves. Typing is
/// filtered to signs, digits and the locale's decimal separator; a refused key beeps.
class TWinSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TWinSpinEdit(QWidget* parent = nullptr);
    ~TWinSpinEdit() override;

    /// Limits; when they are equal there is no limit at all. Plain fields: assigning them does
    /// not re-check the current value.
    std::int64_t MinValue = 0;
    std::int64_t MaxValue = 0;
    /// The amount of one step.
    std::int64_t Increment = 1;
    /// Typing, cutting and pasting are allowed.
    bool EditorEnabled = true;
    /// Entering the control (other than by a left click) and reading a non-number select the
    /// whole text.
    bool AutoSelect = true;
    /// The most characters typing and pasting may leave in the text; 0 for no limit. Writing
    /// `Value` is not limited. (QLineEdit::setMaxLength would also cut written values short;
    /// it stays at Qt's default.)
    int MaxLength = 0;

    /// The text as a number, not clamped. A text that is not a whole signed 64-bit number is
    /// replaced by `MinValue` (and selected when `AutoSelect` is on and the left button is not
    /// held down on the control), which is then the result.
    std::int64_t Value();
    /// Writes `value` in plain decimal, without clamping; nothing changes (no textChanged)
    /// when the text already is exactly that.
    void SetValue(std::int64_t value);
    /// `value` brought into `MinValue`..`MaxValue`, or unchanged when the two are equal.
    std::int64_t ClampValue(std::int64_t value) const;

    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool value) { setReadOnly(value); }

    /// Whether a typed character may reach the edit: "+", "-", "0".."9", the locale's decimal
    /// separator, or a control character other than carriage return. Without `EditorEnabled`
    /// only control characters other than backspace and carriage return.
    virtual bool IsAcceptedChar(QChar character) const;
    /// One step: while `ReadOnly` a beep and nothing else; otherwise `Value` plus or minus
    /// `Increment` (wrapping at the ends of the 64-bit range), clamped, written and selected.
    virtual void UpDownClick(TUDBtnType button);

    /// Keeps the text left of `UpDown`.
    void UpdateEditRect();
    /// The smallest height, in pixels, at which the text still shows.
    int CalcMinHeight() const;
    /// The up-down child, for enabling and disabling it together with the control.
    TUpDown* UpDown() const { return FUpDown; }

    /// Pastes the clipboard's text at the cursor, cut to `MaxLength`; does nothing unless
    /// `EditorEnabled` is on and `ReadOnly` off. Every paste of the control comes here.
    void PasteFromClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
    /// Cuts the selection to the clipboard, under the same rule as pasting.
    void CutToClipboard();

    /// Replaces the sound of a refused key or step (tests count beeps with it).
    void SetBeeper(std::function<void()> beeper) { beep_ = std::move(beeper); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The focus came in (OnEnter), after the text was selected.
    void entered();
    /// The focus went out (OnExit), before the value is checked.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool canEditText() const { return EditorEnabled && !isReadOnly(); }
    QString filterTyped(const QString& typed);
    QString fitToMaxLength(const QString& inserted) const;

    TUpDown* FUpDown = nullptr;
    std::function<void()> beep_;
    bool leftButtonHeld_ = false;
};

} // namespace vexa
