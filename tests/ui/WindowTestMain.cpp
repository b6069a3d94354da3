// Widget tests run on the offscreen platform, with a private per-user settings folder so that
// the internal-mode switch is under the tests' control.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings paths are fixed at first use, so the folder is set before anything reads them.
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/klx-ui-tests-XXXXXX"));
    if (!configHome.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
