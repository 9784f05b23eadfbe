// The error report's text rule, and the action links of buttons and menu items.
#include "ActionLink.h"
#include "MessageDialogs.h"
#include "QStringPrinting.h"

#include <QAction>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(ErrorReportText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
    struct Row {
        const char* message;
        const char* shown;
    };
    const Row rows[] = {
        {"", ""},
        {"Terminate Thread Timeout", "Terminate Thread Timeout."},
        {"'abc' は整数ではありません", "'abc' は整数ではありません."},
        {"タスクトレイにアイコンを登録できません。", "タスクトレイにアイコンを登録できません。."},
        {"done.", "done."},
        {"(see above)", "(see above)"},
        {"what!", "what!"},
        {"port 80", "port 80."},
        {"line\n", "line\n"},
        {"/", "/."},
        {"smile 😀", "smile 😀."},
        {"é", "é."},
        {"tab\t", "tab\t"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(errorReportText(row.message), row.shown) << row.message;
    }
}

TEST(ActionLinks, CaptionsFollowTheActionByEachControlsRule) {
    struct Row {
        const char* own;      ///< the control's caption before the link
        const char* designed; ///< the action's caption when linked
        const char* changed;  ///< the action's new caption
        const char* button;   ///< what a linked button shows afterwards
        const char* menuItem; ///< what a linked menu item shows afterwards
    };
    const Row rows[] = {
        {"", "終了(&X)", "終了(&X)", "終了(&X)", "終了(&X)"},
        {"開始(&S)", "%S - 開始(&S)", "pc - 開始(&S)", "開始(&S)", "開始(&S)"},
        {"", "%S - 開始(&S)", "pc - 開始(&S)", "pc - 開始(&S)", "pc - 開始(&S)"},
        {"%s - 開始(S)", "%S - 開始(&S)", "pc", "%s - 開始(S)", "pc"},
        {"&Open", "Open", "Show", "&Open", "Show"},
        {"Open", "Open", "Show", "Show", "Show"},
    };
    for (const Row& row : rows) {
        QAction action(QString::fromUtf8(row.designed));
        QPushButton button(QString::fromUtf8(row.own));
        QAction item(QString::fromUtf8(row.own));
        int runs = 0;
        const ActionExecutor execute = [&](QAction* executed) {
            EXPECT_EQ(executed, &action);
            ++runs;
        };
        linkButton(&button, &action, execute);
        linkMenuItem(&item, &action, execute);
        action.setText(QString::fromUtf8(row.changed));
        EXPECT_EQ(button.text(), QString::fromUtf8(row.button)) << row.own << " / " << row.changed;
        EXPECT_EQ(item.text(), QString::fromUtf8(row.menuItem)) << row.own << " / " << row.changed;

        button.click();
        item.trigger();
        EXPECT_EQ(runs, 2);
        action.setEnabled(false);
        EXPECT_FALSE(button.isEnabled());
        EXPECT_FALSE(item.isEnabled());
        button.click();
        EXPECT_EQ(runs, 2) << "a disabled button ran its action";
        action.setEnabled(true);
        EXPECT_TRUE(button.isEnabled());
        EXPECT_TRUE(item.isEnabled());
    }
}

} // namespace
} // namespace vexa
