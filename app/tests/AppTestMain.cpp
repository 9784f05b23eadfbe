// Runs the GoogleTest cases inside a QApplication set up as the program sets up its own, which the
// window, its icons and menus need.
#include "FormPlatform.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    vexa::setUpDesktopApplication(); // as the program does: its name, icon and Qt's Japanese texts
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
