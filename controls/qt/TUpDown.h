#pragma once

#include <QWidget>

class QToolButton;

namespace vexa {

/// The arrow of an up-down button that was clicked: btNext up, btPrev down.
enum class TUDBtnType { btNext, btPrev };

/// A pair of arrow buttons, one above the other, with a 16-bit position of its own. A press
/// moves the position one step toward that arrow's limit and reports the click; held down, it
/// repeats. At a limit the position stays and nothing is reported. It never takes the focus.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int Min() const { return FMin; }
    void SetMin(int value) { FMin = value; }
    int Max() const { return FMax; }
    void SetMax(int value) { FMax = value; }
    int Position() const { return FPosition; }
    void SetPosition(int value) { FPosition = value; }

    /// One step of `button`, as a press of that arrow does.
    void Click(TUDBtnType button);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    /// A step of the position (OnClick).
    void clicked(vexa::TUDBtnType button);
    /// A mouse button was released over either arrow (OnMouseUp).
    void mouseReleased();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

} // namespace vexa
