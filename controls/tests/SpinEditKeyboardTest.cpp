// Typing into the spin edit: the character filter, the arrow keys and the key-release check.
#include "SpinEditFixture.h"

#include <QKeyEvent>
#include <QLocale>
#include <string>

namespace vexa {
namespace {

TEST_F(SpinEditTest, TypedDigitsReplaceTheSelectedValue) {
    makePortField();
    enter();
    ASSERT_EQ(edit->selectedText(), "80");
    QTest::keyClicks(edit, "123");
    EXPECT_EQ(edit->text(), "123");
    EXPECT_EQ(edit->Value(), 123);
    EXPECT_EQ(beeps, 0);
}

struct KeyCase {
    const char* name;
    bool editorEnabled;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int beeps;
    const char* textAfter;
};

const KeyCase kKeys[] = {
    {"digit", true, Qt::Key_5, Qt::NoModifier, 0, "125"},
    {"plus, then no number", true, Qt::Key_Plus, Qt::NoModifier, 0, "0"},
    {"minus, then no number", true, Qt::Key_Minus, Qt::NoModifier, 0, "0"},
    {"backspace", true, Qt::Key_Backspace, Qt::NoModifier, 0, "1"},
    {"letter", true, Qt::Key_A, Qt::NoModifier, 1, "12"},
    {"space", true, Qt::Key_Space, Qt::NoModifier, 1, "12"},
    {"slash", true, Qt::Key_Slash, Qt::NoModifier, 1, "12"},
    {"enter", true, Qt::Key_Return, Qt::NoModifier, 1, "12"},
    {"keypad enter", true, Qt::Key_Enter, Qt::NoModifier, 1, "12"},
    {"delete types nothing", true, Qt::Key_Delete, Qt::NoModifier, 0, "12"},
    {"no editor: digit", false, Qt::Key_5, Qt::NoModifier, 1, "12"},
    {"no editor: minus", false, Qt::Key_Minus, Qt::NoModifier, 1, "12"},
    {"no editor: backspace", false, Qt::Key_Backspace, Qt::NoModifier, 1, "12"},
    {"no editor: letter", false, Qt::Key_A, Qt::NoModifier, 1, "12"},
    {"no editor: enter", false, Qt::Key_Return, Qt::NoModifier, 1, "12"},
    {"no editor: ctrl+a passes", false, Qt::Key_A, Qt::ControlModifier, 0, "12"},
    {"no editor: up steps", false, Qt::Key_Up, Qt::NoModifier, 0, "13"},
    {"no editor: down steps", false, Qt::Key_Down, Qt::NoModifier, 0, "11"},
};

TEST_F(SpinEditTest, KeysThroughTheFilter) {
    for (const KeyCase& row : kKeys) {
        edit->EditorEnabled = row.editorEnabled;
        typeFrom("12");
        beeps = 0;
        QTest::keyClick(edit, row.key, row.modifiers);
        EXPECT_EQ(beeps, row.beeps) << row.name;
        EXPECT_EQ(edit->text(), row.textAfter) << row.name;
    }
}

TEST_F(SpinEditTest, CtrlAWithoutEditorSelectsAll) {
    edit->EditorEnabled = false;
    typeFrom("12");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), "12");
}

struct SeparatorCase {
    QLocale::Language language;
    char separator;
    char foreign; // the other locale's separator, refused here
};

class DecimalSeparator : public SpinEditTest, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(DecimalSeparator, IsTypedThenTurnsIntoMinValueOnRelease) {
    edit->setLocale(QLocale(GetParam().language));
    edit->MinValue = 3;
    edit->MaxValue = 9;
    typeFrom("5");
    QTest::keyPress(edit, GetParam().separator);
    EXPECT_EQ(edit->text(), QString("5") + GetParam().separator);
    QTest::keyRelease(edit, GetParam().separator);
    EXPECT_EQ(edit->text(), "3");
    EXPECT_EQ(edit->selectedText(), "3");

    QTest::keyClick(edit, GetParam().foreign);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit->text(), "3");
}

INSTANTIATE_TEST_SUITE_P(Locales, DecimalSeparator,
                         ::testing::Values(SeparatorCase{QLocale::English, '.', ','},
                                           SeparatorCase{QLocale::German, ',', '.'}));

TEST_F(SpinEditTest, DeletingTheWholeTextGivesMinValueSelected) {
    makePortField();
    enter();
    ASSERT_EQ(edit->selectedText(), "80");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(edit->selectedText(), "0");
}

TEST_F(SpinEditTest, TypedOutOfRangeNumberStaysUntilTheFocusLeaves) {
    makePortField();
    QString seenOnExit;
    QObject::connect(edit, &TWinSpinEdit::exited, [&] { seenOnExit = edit->text(); });
    enter();
    QTest::keyClicks(edit, "999999"); // the sixth digit does not fit
    EXPECT_EQ(edit->text(), "99999");
    leave();
    EXPECT_EQ(seenOnExit, "99999");
    EXPECT_EQ(edit->text(), "65535");
    EXPECT_EQ(edit->Value(), 65535);
}

TEST_F(SpinEditTest, TypingANumberBelowTheLimitsIsNotClampedOnRelease) {
    edit->MinValue = 10;
    edit->MaxValue = 100;
    enter();
    QTest::keyClicks(edit, "50"); // the "5" alone lies below the limits
    EXPECT_EQ(edit->text(), "50");
}

TEST_F(SpinEditTest, KeyReleaseWritesOutOfRangeNumbersInPlainForm) {
    edit->MinValue = 10;
    edit->MaxValue = 100;
    const std::pair<const char*, const char*> rows[] = {
        {"5", "5"},       // out of range and already plain
        {"+050", "+050"}, // in range: the text is not touched
        {"+0500", "500"}, // out of range: written back in plain form, not clamped
        {"-0005", "-5"},  //
        {"007", "7"},     //
        {" 2", "2"},      //
        {"abc", "10"},    // no number: MinValue
    };
    for (const auto& [pasted, expected] : rows) {
        typeFrom(pasted); // as a paste leaves it
        QTest::keyClick(edit, Qt::Key_Shift);
        EXPECT_EQ(edit->text(), expected) << pasted;
    }
}

struct StepCase {
    const char* start;
    Qt::Key key;
    const char* expected;
};

TEST_F(SpinEditTest, ArrowKeysStepWithinTheLimitsAndSelect) {
    makePortField();
    const StepCase rows[] = {
        {"80", Qt::Key_Up, "81"}, {"80", Qt::Key_Down, "79"},       {"65535", Qt::Key_Up, "65535"},
        {"0", Qt::Key_Down, "0"}, {"70000", Qt::Key_Down, "65535"}, {"-7", Qt::Key_Up, "0"},
        {"", Qt::Key_Up, "1"},    {"x", Qt::Key_Down, "0"},
    };
    for (const StepCase& row : rows) {
        typeFrom(row.start);
        QTest::keyClick(edit, row.key);
        EXPECT_EQ(edit->text(), row.expected) << row.start;
        EXPECT_EQ(edit->selectedText(), row.expected) << row.start;
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(SpinEditTest, HeldArrowKeyStepsOnEveryRepeat) {
    makePortField();
    enter();
    for (int repeat = 0; repeat < 4; ++repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), repeat > 0);
        QApplication::sendEvent(edit, &press);
        if (repeat < 3) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(edit, &release);
        }
    }
    QTest::keyRelease(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "84");
}

TEST_F(SpinEditTest, HeldBackspaceChecksTheTextOnlyOnTheLastRelease) {
    makePortField();
    typeFrom("123");
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)), repeat > 0);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)), true);
        QApplication::sendEvent(edit, &release);
    }
    EXPECT_EQ(edit->text(), ""); // auto-repeat releases leave the empty text alone
    QTest::keyRelease(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "0");
}

TEST_F(SpinEditTest, ReadOnlyArrowKeyBeepsAndChangesNothing) {
    makePortField();
    enter();
    edit->SetReadOnly(true);
    edit->deselect();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit->text(), "80");
    EXPECT_FALSE(edit->hasSelectedText());
}

} // namespace
} // namespace vexa
