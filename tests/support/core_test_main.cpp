// Test entry point for the device link and the command line: one QCoreApplication, no GUI.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The per-user data folder (backups, the journal of writes) is one of the process's own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
#ifdef _WIN32
    qputenv("APPDATA", dataHome.path().toLocal8Bit());
#endif
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
