#include <QCoreApplication>
#include <gtest/gtest.h>

// The reference runs in a child process (QProcess), which wants an application object.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
