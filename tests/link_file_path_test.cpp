// File names handed from Qt to the configuration reader and writer.
#include "link/file_path.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "files/config_file.h"

// Saves and reloads a configuration under folder and file names with non-ASCII letters or blanks,
// and checks through Qt that the file landed under exactly that name. A save and load alone could
// agree on a garbled name, so Qt's view of the disk is the independent witness.
TEST(FilePath, NamesInAnyScriptReachTheSameFileAsQt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        QString folder;
        QString name;
    };
    const Case cases[] = {
        {"Cyrillic", QStringLiteral("Конфиг"), QStringLiteral("завод.vkf")},
        {"accented", QStringLiteral("dossier é"), QStringLiteral("plant_ü.vkf")},
        {"CJK", QStringLiteral("設定"), QStringLiteral("工場.vkf")},
        {"blank", QStringLiteral("my configs"), QStringLiteral("plant one.vkf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).mkpath(c.folder));
        const QString name = dir.path() + QLatin1Char('/') + c.folder + QLatin1Char('/') + c.name;
        // Converting to a path and back must lose nothing.
        EXPECT_EQ(fileNameOf(filePathOf(name)), name);

        ConfigImage image;
        image.setReg(5, 0x0505);
        ASSERT_TRUE(saveConfigFile(filePathOf(name), image));
        EXPECT_TRUE(QFile::exists(name));
        // The folder must hold this one file only, so a stray copy under another spelling fails
        // too.
        EXPECT_EQ(QDir(dir.path() + QLatin1Char('/') + c.folder).entryList(QDir::Files), QStringList{c.name});
        ConfigImage back;
        ASSERT_EQ(loadConfigFile(filePathOf(name), back), LoadResult::read);
        EXPECT_EQ(back, image);
    }
}
