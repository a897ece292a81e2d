// Document commands without a window: the New refusal while an exchange runs,
// files that are no configuration, reads from the terminal that end early.
#include "ui/document_commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

#include "files/config_file.h"
#include "model/config_image.h"
#include "tests/support/recording_dialogs.h"

namespace {

// Runs each exchange mode except idle through a fresh DocumentCommands. A refused New has to
// return false, put up one box and leave both the image and the reported state as they were.
TEST(DocumentCommands, NewIsRefusedWhileAnExchangeRuns)
{
    // The ending closes the refusal sentence, so it carries the grammatical form and the full
    // stop. Both reads share "чтения." and both writes share "записи.".
    struct Case { ExchangeMode mode; const char* ending; };
    const Case cases[] = {
        {emReadAll, "чтения."},       {emWriteAll, "записи."},     {emStart, "запуска."},
        {emStop, "остановки."},       {emReadSelected, "чтения."}, {emWriteSelected, "записи."},
        {emResetAll, "общего сброса."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RecordingDialogs boxes;
        ConfigImage image;
        // A counter that is not at its default makes an unwanted clear visible: the image would
        // then differ from the copy taken next.
        image.setCounterValue(0, 7);
        const ConfigImage before = image;
        DocumentCommands commands(image);
        commands.loadStartupFile({});
        // Taken after the start-up step, so the later comparison covers only what fileNew does.
        const DocumentState state = commands.state();

        EXPECT_FALSE(commands.fileNew(c.mode));
        ASSERT_EQ(boxes.boxes.size(), 1);
        const BoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.text, QStringLiteral("Невозможно выполнить Сброс конфигурации во время ") +
                                QString::fromUtf8(c.ending));
        EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(box.icon, BoxIcon::none);
        EXPECT_EQ(box.buttons, BoxButtons::ok);
        // The commands were built from an image alone, so there is no window to own the box.
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(image, before);
        EXPECT_EQ(commands.state(), state);
    }
}

TEST(DocumentCommands, NewWhileIdleClearsAndNamesTheDocumentNoname)
{
    RecordingDialogs boxes;
    ConfigImage image;
    image.setCounterValue(0, 7);
    DocumentCommands commands(image);
    // The counter was set directly on the image; this call reports the edit to the commands.
    commands.elementEdited();
    EXPECT_TRUE(commands.fileNew(emIdle));
    // New does not ask about saving the edit: it clears at once, without a box.
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(image, ConfigImage());
    EXPECT_EQ(commands.state().documentName, QStringLiteral("noname"));
    EXPECT_TRUE(commands.state().configEmpty);
    EXPECT_EQ(commands.state().caption, QStringLiteral("Vintaro tools"));
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test. The QFile closes on return, so the bytes can be read back right after the call.
void writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A PNG or random bytes, opened or named at start-up: refused with a box naming the
// file; image, name and caption stay, and the next Save writes the old document's file.
TEST(DocumentCommands, AFileThatIsNoConfigurationIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    // The length is given because the data holds zero bytes: without it the array would end after
    // the 8 signature bytes instead of at 20.
    writeBytes(png, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
    const QString noise = dir.filePath(QStringLiteral("noise.bin"));
    QByteArray random(1024, '\0');
    // A fixed seed gives the same 1024 bytes in every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (char& c : random)
        c = static_cast<char>(rng());
    writeBytes(noise, random);
    const QString good = dir.filePath(QStringLiteral("plant.vkf"));
    ConfigImage plant;
    plant.setCounterValue(2, 42);

    for (const QString& file : {png, noise}) {
        SCOPED_TRACE(file.toStdString());
        // Written anew in each round, because the Save further down replaces its content with the
        // edited image.
        ASSERT_TRUE(saveConfigFile(good.toStdString(), plant));
        const QByteArray bytes = fileBytes(file);
        RecordingDialogs boxes;
        ConfigImage image;
        DocumentCommands commands(image);
        // The answers are used up in order: the first fileOpen gets the good file, the second the
        // one to be refused.
        boxes.openAnswers << good << file;
        ASSERT_TRUE(commands.fileOpen());
        image.setTimerTime(0, 1.5f);  // an edit after opening
        const ConfigImage edited = image;
        const DocumentState state = commands.state();
        boxes.answers << BoxAnswer::no;  // don't save the edit before opening
        EXPECT_FALSE(commands.fileOpen());
        // The first box is the question about the unsaved edit, the second the refusal.
        ASSERT_EQ(boxes.boxes.size(), 2) << boxes.texts().join('\n').toStdString();
        EXPECT_TRUE(boxes.boxes[1].text.startsWith(QStringLiteral("Файл \"%1\" не является файлом конфигурации: байт 0x")
                                                       .arg(QDir::toNativeSeparators(file))))
            << boxes.boxes[1].text.toStdString();
        EXPECT_EQ(boxes.boxes[1].icon, BoxIcon::warning);
        EXPECT_EQ(image, edited);
        EXPECT_EQ(commands.state(), state);
        // No save name is queued. The image read back from the good file below shows that Save
        // still goes to the document opened first.
        EXPECT_TRUE(commands.fileSave());
        EXPECT_EQ(fileBytes(file), bytes);
        ConfigImage back;
        ASSERT_EQ(loadConfigFile(good.toStdString(), back), LoadResult::read);
        EXPECT_EQ(back, edited);

        // Named at start-up: refused the same way; the configuration still counts as empty.
        boxes.clear();
        ConfigImage startImage;
        DocumentCommands start(startImage);
        EXPECT_FALSE(start.loadStartupFile({file}));
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("не является файлом конфигурации")));
        EXPECT_TRUE(start.state().configEmpty);
        EXPECT_EQ(startImage, ConfigImage());
        EXPECT_EQ(fileBytes(file), bytes);
    }
}

// A stopped read leaves the document as it was; any other keeps what it brought as one undo step.
TEST(DocumentCommands, AStoppedReadLeavesNothingAFailedOneIsOneUndoStep)
{
    RecordingDialogs boxes;
    ConfigImage image;
    image.setCounterValue(0, 7);
    DocumentCommands commands(image);
    // The state before the read, which readEnded gets for comparison and for putting back.
    const ConfigImage document = image;

    image.setReg(3, 0xBEEF);  // what the read brought before it was stopped
    // With true for stopped, the image goes back to the copy: register 3 loses 0xBEEF, and no undo
    // step or modified mark remains.
    EXPECT_FALSE(commands.readEnded(document, true));
    EXPECT_EQ(image, document);
    EXPECT_FALSE(commands.canUndo());
    EXPECT_FALSE(commands.isModified());

    image.setReg(3, 0xBEEF);  // a failed read
    // With false the new value stays. One undo then brings back the whole copy and clears the
    // modified mark.
    EXPECT_TRUE(commands.readEnded(document, false));
    EXPECT_EQ(image.reg(3), 0xBEEF);
    EXPECT_TRUE(commands.isModified());
    EXPECT_TRUE(commands.windowCaption().endsWith(QStringLiteral(" *")));
    ASSERT_TRUE(commands.undo());
    EXPECT_EQ(image, document);
    EXPECT_FALSE(commands.isModified());

    // After the undo the image equals the copy again, so there is nothing to keep and the result
    // is false.
    EXPECT_FALSE(commands.readEnded(document, false)) << "a read that brought nothing new";
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

}  // namespace
