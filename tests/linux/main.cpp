#include <QGuiApplication>
#include <gtest/gtest.h>

// The suites need a GUI application: Qt's palette and theme events, and the xcb platform
// that the desktop session (tests/support/desktop_session.sh) selects.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
