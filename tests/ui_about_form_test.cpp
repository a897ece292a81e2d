// The About box filled from the version information, its link, and the
// command-line options of ramvel_tools.
#include "ui/about_form.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>

#include "tests/support/recording_dialogs.h"

namespace {

// An entry that is present with an empty text and an entry that is absent are different results
// here: FileDescription has to return a value that is empty, NoSuchEntry no value at all.
TEST(VersionInfo, CarriesTheProgramsStringTable)
{
    struct Case { const char* name; const char* value; };
    const Case cases[] = {
        {"ProductName", "Vintaro tools"},  {"FileVersion", "2.1.0.0"},  {"ProductVersion", "2.0.0.0"},
        {"OriginalFilename", "ramvel_tools.exe"}, {"FileDescription", ""}, {"InternalName", ""},
        {"LegalTrademarks", ""},           {"Comments", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = versionString(QString::fromLatin1(c.name));
        // Stops the test before the dereference below, which needs a value.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, QString::fromLatin1(c.value));
    }
    EXPECT_FALSE(versionString(QStringLiteral("LegalCopyright")).value_or(QString()).isEmpty());
    EXPECT_FALSE(versionString(QStringLiteral("CompanyName")).value_or(QString()).isEmpty());
    EXPECT_FALSE(versionString(QStringLiteral("NoSuchEntry")).has_value());
}

// Each label falls back on its own: a lookup that gives no value for a name leaves that label's
// design text in place.
TEST(AboutBox, ShowsTheVersionInformationOrItsDesignTexts)
{
    // An empty lookup gives the design texts. The temporary box is gone after this statement, but
    // text() has returned its own string.
    const QString designCopyright = TAboutBox(VersionLookup(), nullptr).Copyright->text();
    std::map<QString, QString> onlyName = {{QStringLiteral("ProductName"), QStringLiteral("Other")}};
    struct Case {
        const char* what;
        VersionLookup lookup;
        QString product, version, copyright;
    };
    const Case cases[] = {
        {"the program's own", VersionLookup(versionString), QStringLiteral("Vintaro tools"),
         QStringLiteral("Version 2.1.0.0"), *versionString(QStringLiteral("LegalCopyright"))},
        {"none", VersionLookup(), QStringLiteral("Vintaro tools"), QStringLiteral("Version 2.0"), designCopyright},
        {"only a product name",
         [&](const QString& name) -> std::optional<QString> {
             auto it = onlyName.find(name);
             return it == onlyName.end() ? std::nullopt : std::optional<QString>(it->second);
         },
         QStringLiteral("Other"), QStringLiteral("Version 2.0"), designCopyright},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAboutBox box(c.lookup, nullptr);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
        EXPECT_EQ(box.ProductName->text(), c.product);
        EXPECT_TRUE(box.ProductName->font().bold());
        EXPECT_EQ(box.Version->text(), c.version);
        EXPECT_EQ(box.Copyright->text(), c.copyright);
        EXPECT_EQ(box.Label1->text(), QStringLiteral("Программа для оперативной настройки, программирования и "
                                                     "тестирования весовых терминалов КМ-740/11Р версии 8.3.*"));
        EXPECT_TRUE(box.OKButton->isDefault());
        EXPECT_EQ(box.size(), QSize(319, 324));
        EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    }
}

TEST(AboutBox, LinkOpensTheMakersSite)
{
    RecordingDialogs boxes;
    TAboutBox box;
    // The signal carries a different address on purpose: the box has to open makerWebAddress and
    // ignore what the link passes.
    emit box.LinkLabel1->linkActivated(QStringLiteral("https://elsewhere.example/"));
    ASSERT_EQ(boxes.openedUrls.size(), 1);
    EXPECT_EQ(boxes.openedUrls[0], QUrl(QString::fromLatin1(makerWebAddress)));
}

#ifdef RAMVEL_TOOLS_PATH
TEST(RamvelTools, HelpAndUnknownOptions)
{
    struct Case { QStringList arguments; int exitCode; bool usageOnStdout; bool usageOnStderr; };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, true, false},
        {{QStringLiteral("--simulate"), QStringLiteral("--help")}, 0, true, false},
        {{QStringLiteral("--frobnicate")}, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(RAMVEL_TOOLS_PATH), c.arguments);
        // The wait is bounded, so a run that opens its window instead of exiting fails here,
        // before an exit code is read that does not exist yet.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_EQ(process.readAllStandardOutput().contains("Usage: ramvel_tools"), c.usageOnStdout);
        // Reading drains the channel, so the text is kept for the second check below.
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(errors.contains("Usage: ramvel_tools"), c.usageOnStderr);
        if (c.usageOnStderr) {
            EXPECT_TRUE(errors.contains("--frobnicate"));
        }
    }
}
#endif

}  // namespace
