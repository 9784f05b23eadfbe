#include "TWinSpinEdit.h"

#include "Int64Text.h"
#include "SpinEditRules.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <algorithm>

namespace vexa {
namespace {

// The up-down child as it is created; its height follows the control's.
constexpr int kUpDownWidth = 15;
constexpr int kUpDownHeight = 17;
constexpr int kUpDownMin = -32768;
constexpr int kUpDownMax = 32767;
// The thin border one pixel high that the minimum height allows four times.
constexpr int kBorderHeight = 1;

constexpr char16_t kBackspace = 8;
constexpr char16_t kTab = 9;
constexpr char16_t kCarriageReturn = 13;
constexpr char16_t kEscape = 27;
constexpr char16_t kFirstPrintable = 32;
constexpr char16_t kDelete = 127;

// The characters a key press types, as a Windows edit would receive them: the editing keys
// that type a control character, Ctrl with a letter as that letter's control code, and the
// key's text otherwise. Keys that type nothing there (arrows, Delete, Home, function keys,
// Alt combinations) give an empty string.
QString typedCharacters(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Backspace:
        return QString(QChar(kBackspace));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(kCarriageReturn));
    case Qt::Key_Escape:
        return QString(QChar(kEscape));
    case Qt::Key_Tab:
        return QString(QChar(kTab));
    default:
        break;
    }
    if (event.modifiers() & Qt::AltModifier) {
        return {};
    }
    if (event.modifiers() & Qt::ControlModifier) {
        if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
            return QString(QChar(static_cast<char16_t>(event.key() - Qt::Key_A + 1)));
        }
        return {};
    }
    QString text = event.text();
    text.removeIf([](QChar c) { return c.unicode() < kFirstPrintable || c.unicode() == kDelete; });
    return text;
}

bool isControlCharacter(QChar c) { return isSpinControlCharacter(c.unicode()); }

// Focus that moves only because a popup opened or the window lost activation: the control
// keeps the focus within its window, so it neither enters nor leaves.
bool focusStaysInWindow(Qt::FocusReason reason) {
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

// An action of QLineEdit's standard context menu: by its object name where Qt gives one
// (from 6.5), else by its text without the shortcut Qt appends after a tab.
bool isStandardAction(const QAction& action, const char* objectName, const QString& text) {
    return action.objectName() == QLatin1String(objectName) || action.text().section(u'\t', 0, 0) == text;
}

} // namespace

TWinSpinEdit::TWinSpinEdit(QWidget* parent)
    : QLineEdit(parent), FUpDown(new TUpDown(this)), beep_([] { QApplication::beep(); }) {
    FUpDown->resize(kUpDownWidth, kUpDownHeight);
    FUpDown->SetMax(kUpDownMax);
    FUpDown->SetMin(kUpDownMin);
    FUpDown->show();
    // Through the virtual operation, so that a subclass's stepping is used.
    connect(FUpDown, &TUpDown::clicked, this, [this](TUDBtnType button) { UpDownClick(button); });
    connect(FUpDown, &TUpDown::mouseReleased, this, [this] {
        if (FUpDown != nullptr) {
            FUpDown->SetPosition(0); // so that it never reaches its own limits
        }
    });
    // A Windows edit takes no dropped text; the only ways in are typing and pasting.
    setAcceptDrops(false);
    setText(QStringLiteral("0"));
    SetValue(0);
}

TWinSpinEdit::~TWinSpinEdit() {
    // The child is freed after this body; nothing may reach it or this object from now on.
    disconnect(FUpDown, nullptr, this, nullptr);
    FUpDown = nullptr;
}

std::int64_t TWinSpinEdit::Value() {
    const QString current = text();
    const std::optional<std::int64_t> number =
        textToInt64(std::u16string_view(reinterpret_cast<const char16_t*>(current.utf16()), current.size()));
    if (number) {
        return *number;
    }
    SetValue(MinValue);
    if (AutoSelect && !leftButtonHeld_) {
        selectAll();
    }
    return MinValue;
}

void TWinSpinEdit::SetValue(std::int64_t value) {
    const QString written = QString::number(value);
    if (written != text()) {
        setText(written);
    }
}

std::int64_t TWinSpinEdit::ClampValue(std::int64_t value) const {
    return clampSpinValue(value, MinValue, MaxValue);
}

bool TWinSpinEdit::IsAcceptedChar(QChar character) const {
    const QString separator = locale().decimalPoint();
    return isAcceptedSpinChar(character.unicode(),
                              std::u16string_view(reinterpret_cast<const char16_t*>(separator.utf16()),
                                                  static_cast<std::size_t>(separator.size())),
                              EditorEnabled);
}

void TWinSpinEdit::UpDownClick(TUDBtnType button) {
    if (isReadOnly()) {
        beep_();
        return;
    }
    SetValue(ClampValue(stepSpinValue(Value(), Increment, button == TUDBtnType::btNext)));
    selectAll();
}

void TWinSpinEdit::UpdateEditRect() {
    if (FUpDown != nullptr) {
        setTextMargins(0, 0, FUpDown->width() + 1, 0);
    }
}

int TWinSpinEdit::CalcMinHeight() const {
    const int own = fontMetrics().height();
    const int system = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    return own + std::min(system, own) / 4 + 4 * kBorderHeight + 2;
}

void TWinSpinEdit::PasteFromClipboard(QClipboard::Mode mode) {
    if (!canEditText()) {
        return;
    }
    // Not filtered: the next key release or leaving the control checks the text.
    const QString pasted = fitToMaxLength(QApplication::clipboard()->text(mode));
    if (!pasted.isEmpty() || hasSelectedText()) {
        insert(pasted);
    }
}

void TWinSpinEdit::CutToClipboard() {
    if (canEditText()) {
        cut();
    }
}

QSize TWinSpinEdit::sizeHint() const {
    const QSize hint = QLineEdit::sizeHint();
    return {hint.width(), std::max(hint.height(), CalcMinHeight())};
}

QSize TWinSpinEdit::minimumSizeHint() const {
    const QSize hint = QLineEdit::minimumSizeHint();
    return {hint.width(), std::max(hint.height(), CalcMinHeight())};
}

QString TWinSpinEdit::filterTyped(const QString& typed) {
    QString accepted;
    for (const QChar character : typed) {
        if (IsAcceptedChar(character)) {
            accepted += character;
        } else {
            beep_();
        }
    }
    return accepted;
}

QString TWinSpinEdit::fitToMaxLength(const QString& inserted) const {
    const std::size_t fitting =
        fittingSpinChars(static_cast<std::size_t>(inserted.size()), static_cast<std::size_t>(text().size()),
                         static_cast<std::size_t>(selectedText().size()), MaxLength);
    return inserted.left(static_cast<qsizetype>(fitting));
}

void TWinSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        UpDownClick(TUDBtnType::btNext);
    } else if (event->key() == Qt::Key_Down) {
        UpDownClick(TUDBtnType::btPrev);
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteFromClipboard();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        CutToClipboard();
        event->accept();
        return;
    }
    const QString typed = typedCharacters(*event);
    if (typed.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString accepted = filterTyped(typed);
    if (accepted.isEmpty()) {
        event->accept();
        return;
    }
    if (isControlCharacter(accepted.front())) {
        QLineEdit::keyPressEvent(event); // editing keys and Ctrl shortcuts
        return;
    }
    const QString fitting = fitToMaxLength(accepted);
    if (fitting == typed) {
        QLineEdit::keyPressEvent(event);
    } else if (!fitting.isEmpty() && !isReadOnly()) {
        insert(fitting);
    }
    event->accept();
}

void TWinSpinEdit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (event->isAutoRepeat()) {
        return; // the key is still held; a Windows edit sees one release at the end
    }
    // A text that no longer is a number becomes MinValue at once. A number outside the
    // limits is only written back in plain form ("+07" stays, "+99999" becomes "99999"):
    // clamping here would fight the user while typing (with limits 10..100, the "5" of "50"
    // would turn into "10"); stepping and leaving the control clamp.
    const std::int64_t value = Value();
    if (ClampValue(value) != value) {
        SetValue(value);
    }
}

void TWinSpinEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    QString accepted = filterTyped(commit);
    accepted.removeIf(isControlCharacter);
    accepted = canEditText() ? fitToMaxLength(accepted) : QString();
    if (accepted == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

void TWinSpinEdit::focusInEvent(QFocusEvent* event) {
    if (focusStaysInWindow(event->reason())) {
        QLineEdit::focusInEvent(event);
        return;
    }
    // A left click that brings the focus places the cursor itself.
    const bool byLeftClick =
        event->reason() == Qt::MouseFocusReason && (QGuiApplication::mouseButtons() & Qt::LeftButton);
    const bool hadSelection = hasSelectedText();
    if (AutoSelect && !byLeftClick && !leftButtonHeld_) {
        selectAll();
    }
    QLineEdit::focusInEvent(event);
    if (!AutoSelect && !hadSelection && hasSelectedText()) {
        deselect(); // Qt selects on Tab by itself
    }
    emit entered();
}

void TWinSpinEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (focusStaysInWindow(event->reason())) {
        return;
    }
    emit exited();
    const std::int64_t value = Value();
    if (ClampValue(value) != value) {
        SetValue(ClampValue(value));
    }
}

void TWinSpinEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftButtonHeld_ = true;
    }
    QLineEdit::mousePressEvent(event);
}

void TWinSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftButtonHeld_ = false;
    }
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        PasteFromClipboard(QClipboard::Selection); // the X11 primary selection
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TWinSpinEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Cut and paste from the menu follow the same rule as from the keyboard.
    for (QAction* action : menu->actions()) {
        if (isStandardAction(*action, "edit-cut", QLineEdit::tr("Cu&t"))) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TWinSpinEdit::CutToClipboard);
            action->setEnabled(action->isEnabled() && canEditText());
        } else if (isStandardAction(*action, "edit-paste", QLineEdit::tr("&Paste"))) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { PasteFromClipboard(); });
            action->setEnabled(action->isEnabled() && canEditText());
        }
    }
    menu->popup(event->globalPos());
}

void TWinSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int minimum = CalcMinHeight();
    if (height() < minimum) {
        // A visible edit comes back here at the new height; a hidden one gets no second event
        // (Qt clears the pending resize after this one), so go on with the new size either way.
        resize(width(), minimum);
    }
    if (FUpDown == nullptr) {
        return;
    }
    // Inside the frame at the right edge, as high as the frame leaves room for.
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    FUpDown->setGeometry(width() - FUpDown->width() - frame, frame, FUpDown->width(), height() - 2 * frame);
    UpdateEditRect();
}

} // namespace vexa
