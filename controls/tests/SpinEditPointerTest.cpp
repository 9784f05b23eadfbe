// The spin edit's up-down button, focus, clipboard, value and layout rules.
#include "SpinEditFixture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <climits>

namespace vexa {
namespace {

struct ClickCase {
    const char* start;
    TUDBtnType button;
    const char* expected;
};

TEST_F(SpinEditTest, UpDownArrowsStepWithinTheLimitsAndSelect) {
    makePortField();
    const ClickCase rows[] = {{"80", TUDBtnType::btNext, "81"},
                              {"80", TUDBtnType::btPrev, "79"},
                              {"65535", TUDBtnType::btNext, "65535"},
                              {"0", TUDBtnType::btPrev, "0"}};
    for (const ClickCase& row : rows) {
        typeFrom(row.start);
        QToolButton* arrow =
            row.button == TUDBtnType::btNext ? edit->UpDown()->upButton() : edit->UpDown()->downButton();
        QTest::mouseClick(arrow, Qt::LeftButton);
        EXPECT_EQ(edit->text(), row.expected) << row.start;
        EXPECT_EQ(edit->selectedText(), row.expected) << row.start;
        EXPECT_EQ(edit->UpDown()->Position(), 0) << "reset by the release";
    }
    EXPECT_TRUE(edit->hasFocus()) << "the arrows never take the focus";
}

TEST_F(SpinEditTest, ReadOnlyUpDownClickBeepsOnceAndChangesNothing) {
    makePortField();
    edit->SetReadOnly(true);
    QSignalSpy changes(edit, &QLineEdit::textChanged);
    QTest::mouseClick(edit->UpDown()->upButton(), Qt::LeftButton);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit->text(), "80");
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SpinEditTest, StepsWrapAtTheEndsOf64Bits) {
    const struct {
        std::int64_t min, max, increment, start;
        TUDBtnType button;
        std::int64_t expected;
    } rows[] = {
        {0, 0, 1, INT64_MAX, TUDBtnType::btNext, INT64_MIN},
        {0, 0, 1, INT64_MIN, TUDBtnType::btPrev, INT64_MAX},
        {0, 0, INT64_MAX, 2, TUDBtnType::btNext, INT64_MIN + 1},
        {-10, 10, INT64_MAX, 5, TUDBtnType::btNext, -10}, // wraps negative, then clamped
        {0, 0, -3, 1, TUDBtnType::btNext, -2},
    };
    for (const auto& row : rows) {
        edit->MinValue = row.min;
        edit->MaxValue = row.max;
        edit->Increment = row.increment;
        edit->SetValue(row.start);
        edit->UpDownClick(row.button);
        EXPECT_EQ(edit->Value(), row.expected) << row.start;
        EXPECT_EQ(edit->text(), QString::number(row.expected));
    }
}

TEST_F(SpinEditTest, WrittenValueIsShownUnclampedAndReadBack) {
    makePortField();
    QSignalSpy changes(edit, &QLineEdit::textChanged);
    edit->SetValue(70000);
    EXPECT_EQ(edit->text(), "70000");
    EXPECT_EQ(edit->Value(), 70000);
    edit->SetValue(70000);
    EXPECT_EQ(changes.count(), 1) << "writing the shown value changes nothing";
    edit->SetValue(-1234567890123);
    EXPECT_EQ(edit->text(), "-1234567890123") << "MaxLength limits typing only";
}

TEST_F(SpinEditTest, ReadingANonNumberWritesMinValue) {
    edit->MinValue = 3;
    edit->MaxValue = 9;
    const std::pair<const char*, std::int64_t> rows[] = {
        {" 12", 12},
        {"+5", 5},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 3},
        {"", 3},
        {"-", 3},
        {"1.5", 3},
        {"0x10", 3},
    };
    for (const auto& [text, expected] : rows) {
        edit->setText(text);
        EXPECT_EQ(edit->Value(), expected) << text;
        EXPECT_EQ(edit->text(), expected == 3 ? QString("3") : QString(text)) << text;
    }
}

TEST_F(SpinEditTest, ClampValue) {
    edit->MinValue = -5;
    edit->MaxValue = 5;
    const std::pair<std::int64_t, std::int64_t> rows[] = {{-6, -5}, {-5, -5},        {0, 0},        {5, 5},
                                                          {6, 5},   {INT64_MIN, -5}, {INT64_MAX, 5}};
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(edit->ClampValue(value), expected) << value;
    }
    edit->MinValue = edit->MaxValue = 7;
    EXPECT_EQ(edit->ClampValue(INT64_MIN), INT64_MIN) << "equal limits: no limit";
}

TEST_F(SpinEditTest, EnteringSelectsUnlessByLeftClickOrAutoSelectOff) {
    makePortField();
    QString selectedOnEnter;
    QObject::connect(edit, &TWinSpinEdit::entered, [&] { selectedOnEnter = edit->selectedText(); });
    enter(Qt::TabFocusReason);
    EXPECT_EQ(selectedOnEnter, "80");
    leave();
    enter(Qt::OtherFocusReason);
    EXPECT_EQ(edit->selectedText(), "80");
    leave();

    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, edit->height() / 2));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(edit->hasSelectedText());
    leave();

    edit->AutoSelect = false;
    enter(Qt::TabFocusReason);
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(SpinEditTest, LeavingClampsAndReplacesNonNumbers) {
    makePortField();
    const std::pair<const char*, const char*> rows[] = {
        {"99999", "65535"}, {"-1", "0"}, {"12", "12"}, {"abc", "0"}, {"007", "007"}};
    for (const auto& [text, expected] : rows) {
        typeFrom(text);
        leave();
        EXPECT_EQ(edit->text(), expected) << text;
    }
}

class SpinEditClipboardTest : public SpinEditTest {
protected:
    void SetUp() override {
        SpinEditTest::SetUp();
        makePortField();
        QApplication::clipboard()->setText(QStringLiteral("4321"));
    }
};

TEST_F(SpinEditClipboardTest, PasteWithoutEditorOrReadOnlyDoesNothing) {
    const struct {
        bool editorEnabled;
        bool readOnly;
    } rows[] = {{false, false}, {true, true}, {false, true}};
    for (const auto& row : rows) {
        edit->EditorEnabled = row.editorEnabled;
        edit->SetReadOnly(row.readOnly);
        typeFrom("80");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        edit->PasteFromClipboard();
        EXPECT_EQ(edit->text(), "80");
    }
    EXPECT_EQ(beeps, 0) << "refused paste requests are silent";
}

TEST_F(SpinEditClipboardTest, PasteIsCutToMaxLengthAndNotFiltered) {
    typeFrom("80");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "80432");

    QApplication::clipboard()->setText(QStringLiteral("ab"));
    enter();
    edit->selectAll();
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->text(), "ab");
    leave();
    EXPECT_EQ(edit->text(), "0");
}

TEST_F(SpinEditClipboardTest, CutWithoutEditorLeavesTextAndClipboard) {
    edit->EditorEnabled = false;
    enter();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    edit->CutToClipboard();
    EXPECT_EQ(edit->text(), "80");
    EXPECT_EQ(QApplication::clipboard()->text(), "4321");

    edit->EditorEnabled = true;
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "80");
}

TEST_F(SpinEditClipboardTest, ContextMenuPasteFollowsTheSameRule) {
    for (const bool editorEnabled : {false, true}) {
        edit->EditorEnabled = editorEnabled;
        typeFrom("80");
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith(QLineEdit::tr("&Paste"))) {
                paste = action;
            }
        }
        ASSERT_NE(paste, nullptr);
        EXPECT_EQ(paste->isEnabled(), editorEnabled);
        paste->trigger(); // even a disabled action reached another way must not paste
        menu->close();
        EXPECT_EQ(edit->text(), editorEnabled ? "80432" : "80") << "cut to MaxLength like every paste";
    }
}

TEST_F(SpinEditTest, HeightNeverBelowTheMinimumForItsFont) {
    for (const int pixelSize : {10, 24, 48}) {
        QFont font = edit->font();
        font.setPixelSize(pixelSize);
        edit->setFont(font);
        edit->resize(120, 1);
        EXPECT_EQ(edit->height(), edit->CalcMinHeight()) << pixelSize;
        EXPECT_GT(edit->height(), edit->fontMetrics().height()) << pixelSize;
    }
}

TEST_F(SpinEditTest, UpDownSitsInsideTheRightEdgeAndTextStaysLeftOfIt) {
    edit->resize(100, 34);
    const QRect arrows = edit->UpDown()->geometry();
    EXPECT_EQ(arrows.width(), 15);
    EXPECT_LE(arrows.right(), edit->width() - 1);
    EXPECT_GE(arrows.top(), 0);
    EXPECT_LE(arrows.bottom(), edit->height() - 1);
    EXPECT_GE(arrows.height(), edit->height() / 2);

    enter();
    edit->SetValue(INT64_MIN); // longer than the box is wide
    edit->end(false);
    edit->repaint(); // QLineEdit scrolls its text while painting
    EXPECT_LE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), arrows.left());
}

TEST(SpinEditLayout, UpDownIsPlacedWhenAHiddenEditGrowsToItsMinimumHeight) {
    // Laid out before it is ever shown, as a window's creation does.
    TWinSpinEdit hidden;
    hidden.resize(100, 5);
    hidden.show();
    EXPECT_EQ(hidden.height(), hidden.CalcMinHeight());
    const QRect arrows = hidden.UpDown()->geometry();
    EXPECT_GT(arrows.left(), hidden.width() / 2) << "the arrows were left at the left edge";
    EXPECT_LE(arrows.right(), hidden.width() - 1);
    EXPECT_GE(arrows.height(), hidden.height() / 2);
}

TEST_F(SpinEditTest, DisablingTheControlLeavesTheUpDownAlone) {
    edit->setEnabled(false);
    EXPECT_TRUE(edit->UpDown()->isEnabled() == false) << "a child of a disabled widget is disabled";
    edit->setEnabled(true);
    edit->UpDown()->setEnabled(false);
    EXPECT_TRUE(edit->isEnabled());
    QTest::mouseClick(edit->UpDown()->upButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "0");
}

class CountingSpinEdit : public TWinSpinEdit {
public:
    using TWinSpinEdit::TWinSpinEdit;
    void UpDownClick(TUDBtnType button) override {
        ++steps;
        TWinSpinEdit::UpDownClick(button);
    }
    int steps = 0;
};

TEST(TWinSpinEdit, UpDownClickReachesASubclassOverride) {
    CountingSpinEdit edit;
    edit.resize(100, 30);
    edit.show();
    QTest::mouseClick(edit.UpDown()->downButton(), Qt::LeftButton);
    EXPECT_EQ(edit.steps, 1);
    EXPECT_EQ(edit.text(), "-1");
}

TEST(TUpDown, ClickAtALimitReportsNothingUntilTheReleaseResetsThePosition) {
    TUpDown upDown;
    upDown.resize(15, 20);
    upDown.SetMin(-1);
    upDown.SetMax(1);
    upDown.show();
    QSignalSpy clicks(&upDown, &TUpDown::clicked);
    upDown.Click(TUDBtnType::btNext);
    upDown.Click(TUDBtnType::btNext);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(upDown.Position(), 1);

    QObject::connect(&upDown, &TUpDown::mouseReleased, [&] { upDown.SetPosition(0); });
    QTest::mouseClick(upDown.upButton(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1) << "the press came at the limit";
    QTest::mouseClick(upDown.upButton(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
} // namespace vexa
