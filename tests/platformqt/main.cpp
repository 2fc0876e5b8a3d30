#include "Application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TApplication Application(App); // the guard the edit's hooks run under
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
