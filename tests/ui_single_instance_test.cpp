// One program at a time: a second start hands its file to the running window
// (two processes), --new-instance starts its own; the unsaved-changes question
// names the file of the command line.
#include "ui/single_instance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "files/config_file.h"
#include "link/file_path.h"
#include "tests/support/recording_dialogs.h"
#include "ui/document_commands.h"
#include "ui/main_form.h"

namespace {

QString savedImage(const QTemporaryDir& dir, const QString& name, uint16_t first)
{
    // Register 0 marks the file, so a test can tell from that register which file was loaded. The
    // save is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    ConfigImage image;
    image.setReg(0, first);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(saveConfigFile(filePathOf(path), image));
    return path;
}

TEST(SingleInstance, NamesDifferPerSettingsFile)
{
    // Equal paths must give equal names, or a second start would not find the first; different
    // settings files must stay apart so that their programs run side by side.
    EXPECT_EQ(instanceServerName(QStringLiteral("/a/ramvel_tools.INI")),
              instanceServerName(QStringLiteral("/a/ramvel_tools.INI")));
    EXPECT_NE(instanceServerName(QStringLiteral("/a/ramvel_tools.INI")),
              instanceServerName(QStringLiteral("/b/ramvel_tools.INI")));
    // With no listener the call reports false instead of pretending that the files were delivered.
    EXPECT_FALSE(handToRunningInstance(instanceServerName(QStringLiteral("/nobody/listens.INI")), {}, 500));
}

#ifdef RAMVEL_TOOLS_PATH
TEST(SingleInstance, ASecondStartHandsItsFileToTheRunningWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    TMainForm form(options);
    InstanceServer server;
    ASSERT_TRUE(server.listen(instanceServerName(options.settingsPath)));
    // Connected before the other process starts, so a handed file reaches the form as soon as the
    // server reports it.
    QObject::connect(&server, &InstanceServer::filesHanded, &form, &TMainForm::openHandedFiles);
    InstanceServer second;
    EXPECT_FALSE(second.listen(instanceServerName(options.settingsPath))) << "one listens per settings file";
    form.show();
    form.configImage().setReg(5, 0x1234);  // unsaved: the question comes first
    form.rebuildList();

    const QString file = savedImage(dir, QStringLiteral("plant.vkf"), 0xBEEF);
    // Both processes must use the same settings path, since the server name is derived from it.
    // The working directory is set so that a bare file name resolves inside the temporary folder.
    auto start = [&](const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir.path());
        process->start(QStringLiteral(RAMVEL_TOOLS_PATH),
                       QStringList{QStringLiteral("--settings"), options.settingsPath} + arguments);
        return process;
    };
    // Relative to the second start's folder: the running window gets the whole path.
    auto handing = start({QStringLiteral("plant.vkf")});
    // The wait has to run this process's event loop, because the server and the form that take the
    // file live here. A blocking waitForFinished would leave the hand-over unserved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handing->state() == QProcess::NotRunning; }, 30000))
        << "the second start ends once it has handed the file over";
    EXPECT_EQ(handing->exitCode(), 0) << handing->readAllStandardError().constData();
    EXPECT_EQ(form.documentName(), file);
    // The marker register proves that the contents were loaded and not just the name taken over.
    EXPECT_EQ(form.configImage().reg(0), 0xBEEF);
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Сохранить изменения"))) << "asked first";

    // --new-instance: a window of its own; nothing reaches this one.
    const QString other = savedImage(dir, QStringLiteral("other.vkf"), 0xCAFE);
    auto separate = start({QStringLiteral("--new-instance"), other});
    ASSERT_TRUE(separate->waitForStarted(10000));
    // The wait is expected to time out. Its two seconds also process events here, so a file handed
    // over by mistake would show up in the document name checked next.
    EXPECT_FALSE(QTest::qWaitFor([&] { return separate->state() == QProcess::NotRunning; }, 2000))
        << "it keeps running: " << separate->readAllStandardError().constData();
    EXPECT_EQ(form.documentName(), file);
    separate->kill();
    // Waits for the killed process to be gone before its QProcess object and the temporary folder
    // are destroyed.
    separate->waitForFinished(5000);
}
#endif

TEST(SingleInstance, QuestionNamesTheFileOfTheCommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const QString file = savedImage(dir, QStringLiteral("start.vkf"), 1);
    ConfigImage image;
    DocumentCommands document(image);
    ASSERT_TRUE(document.loadStartupFile({file}));
    // The question must therefore get its file name from elsewhere than the document state, which
    // is empty here although a file was loaded.
    EXPECT_TRUE(document.state().documentName.isEmpty()) << "the document keeps no name";
    // A change after loading is what makes the document worth asking about.
    image.setReg(1, 2);
    // The answer is queued before the question is raised. Cancel means that the document may not
    // be discarded, hence the false below.
    boxes.answers = {BoxAnswer::cancel};
    EXPECT_FALSE(document.confirmDiscard());
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, unsavedChangesQuestion(file));
}

}  // namespace
