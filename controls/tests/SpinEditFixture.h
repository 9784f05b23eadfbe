#pragma once

#include "TWinSpinEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

// Lets GoogleTest print QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vexa {

/// A shown, active window holding the spin edit under test and a second edit to move the
/// focus to, with the edit's beeps counted.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(240, 120);
        edit = new TWinSpinEdit(&window_);
        edit->setObjectName(QStringLiteral("txtPort"));
        edit->setGeometry(10, 10, 120, 30);
        other = new QLineEdit(&window_);
        other->setGeometry(10, 60, 120, 30);
        edit->SetBeeper([this] { ++beeps; });
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        other->setFocus(Qt::OtherFocusReason);
    }

    /// The port field of the main window: 0..65535, five characters, 80.
    void makePortField() {
        edit->Increment = 1;
        edit->MaxLength = 5;
        edit->MaxValue = 65535;
        edit->SetValue(80);
    }

    void enter(Qt::FocusReason reason = Qt::TabFocusReason) { edit->setFocus(reason); }
    void leave() { other->setFocus(Qt::TabFocusReason); }

    /// Gives the edit `text` with the cursor at its end and nothing selected, focused.
    void typeFrom(const QString& text) {
        enter();
        edit->setText(text);
        edit->end(false);
    }

    QWidget window_;
    TWinSpinEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;
};

} // namespace vexa
