// Document commands without a window: the New refusal while an exchange runs.
#include "ui/document_commands.h"

#include <gtest/gtest.h>

#include "model/config_image.h"
#include "tests/support/recording_dialogs.h"

namespace {

TEST(DocumentCommands, NewIsRefusedWhileAnExchangeRuns)
{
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
        image.setCounterValue(0, 7);
        const ConfigImage before = image;
        DocumentCommands commands(image);
        commands.loadStartupFile({});
        const DocumentState state = commands.state();

        EXPECT_FALSE(commands.fileNew(c.mode));
        ASSERT_EQ(boxes.boxes.size(), 1);
        const BoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.text, QStringLiteral("Невозможно выполнить Сброс конфигурации во время ") +
                                QString::fromUtf8(c.ending));
        EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(box.icon, BoxIcon::none);
        EXPECT_EQ(box.buttons, BoxButtons::ok);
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
    commands.elementEdited();
    EXPECT_TRUE(commands.fileNew(emIdle));
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(image, ConfigImage());
    EXPECT_EQ(commands.state().documentName, QStringLiteral("noname"));
    EXPECT_TRUE(commands.state().configEmpty);
    EXPECT_EQ(commands.state().caption, QStringLiteral("Vintaro tools"));
}

}  // namespace
