/*
 * Runs the dialog tests in one QApplication, choosing the offscreen platform beforehand unless
 * QT_QPA_PLATFORM is already set.
 */
#include "Application.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Qt(argc, argv);
    TApplication Application(Qt); // German texts, focus record
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
