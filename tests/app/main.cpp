/*
 * Starts the tests with configuration, data and alias paths moved into a temporary folder, and
 * installs the login prompt for the default session.
 */
#include "Application.h"
#include "Database.h"
#include "LoginPrompt.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never touch the user's own configuration or default database.
    QTemporaryDir Home;
    qputenv("XDG_CONFIG_HOME", (Home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (Home.path() + "/data").toUtf8());
    qputenv("KLDB_ALIASES", (Home.path() + "/aliases.ini").toUtf8());

    // Qt picks its platform plugin here, so the environment must be complete before this.
    QApplication Qt(argc, argv);
    TApplication Application(Qt);
    InstallLoginPrompt(TSession::Default());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
