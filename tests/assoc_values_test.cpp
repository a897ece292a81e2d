// The values the association writes: Windows registry strings and the desktop
// entry's Exec line, parsed back by the desktop-entry rules.
#include "ui/file_association.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Pins the exact text the association writes for an executable path and checks that the Exec text
// can be read back. The registry half compares plain strings. The desktop half has two layers,
// quoting (desktopExecQuote) and string escaping (desktopStringEscape); desktopExecValue returns
// text carrying both, and parseDesktopExec undoes them and puts the opened file in place of the
// field code. One test sends paths through writer and parser together, and the others pin each
// side alone, so that matching mistakes in both cannot cancel out.
TEST(AssocRegistryValues, ThreeValuesPerExecutablePath)
{
    struct Case {
        QString exe;
        QString icon;
        QString command;
    };
    // The icon text keeps the path bare even when it has blanks, while the command quotes both the
    // path and %1. A percent sign in the path stays single here, unlike in the desktop entry.
    const Case cases[] = {
        {"C:\\ramvel_tools.exe", "C:\\ramvel_tools.exe, 1", "\"C:\\ramvel_tools.exe\" \"%1\""},
        {"C:\\Program Files\\Vintaro\\ramvel_tools.exe", "C:\\Program Files\\Vintaro\\ramvel_tools.exe, 1",
         "\"C:\\Program Files\\Vintaro\\ramvel_tools.exe\" \"%1\""},
        {"D:\\Мои программы\\Весы (2)\\ramvel_tools.exe", "D:\\Мои программы\\Весы (2)\\ramvel_tools.exe, 1",
         "\"D:\\Мои программы\\Весы (2)\\ramvel_tools.exe\" \"%1\""},
        {"\\\\server\\share\\tools 100%\\ramvel_tools.exe", "\\\\server\\share\\tools 100%\\ramvel_tools.exe, 1",
         "\"\\\\server\\share\\tools 100%\\ramvel_tools.exe\" \"%1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe.toStdString());
        // List equality is ordered, so the extension must come first, then the icon, then the
        // command.
        const QList<RegistryValue> expected = {
            {".vkf", "VintaroTools.vkf"},
            {"VintaroTools.vkf\\DefaultIcon", c.icon},
            {"VintaroTools.vkf\\shell\\open\\command", c.command},
        };
        EXPECT_EQ(vkfRegistryValues(c.exe), expected);
        EXPECT_EQ(registryIconValue(c.exe), c.icon);
        EXPECT_EQ(registryOpenCommandValue(c.exe), c.command);
    }
}

TEST(AssocDesktopExec, ValueAsWrittenInTheFile)
{
    // Raw literals keep C++ escapes out of the expected text. One backslash in the path becomes
    // two by quoting and four by string escaping; a tab passes quoting unchanged and gets its
    // single backslash from the second layer.
    struct Case {
        QString exe;
        QString exec;
    };
    // Quoting first (\" \` \$ \\ and %%), then the string escaping doubles every backslash.
    const Case cases[] = {
        {"/usr/bin/ramvel_tools", R"("/usr/bin/ramvel_tools" %f)"},
        {"/home/ivan/My Tools/ramvel_tools", R"("/home/ivan/My Tools/ramvel_tools" %f)"},
        {"/opt/say \"hi\"/ramvel_tools", R"("/opt/say \\"hi\\"/ramvel_tools" %f)"},
        {"/opt/$HOME/`id`/ramvel_tools", R"("/opt/\\$HOME/\\`id\\`/ramvel_tools" %f)"},
        {"/opt/back\\slash/ramvel_tools", R"("/opt/back\\\\slash/ramvel_tools" %f)"},
        {"/opt/100% done/ramvel_tools", R"("/opt/100%% done/ramvel_tools" %f)"},
        {"/opt/tab\there/new\nline", R"("/opt/tab\there/new\nline" %f)"},
        {"/opt/Весы/ramvel_tools", R"("/opt/Весы/ramvel_tools" %f)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe.toStdString());
        EXPECT_EQ(desktopExecValue(c.exe), c.exec);
    }
}

TEST(AssocDesktopExec, ParsesBackToTheSamePathAndTheFile)
{
    // A spelled-out \s or \n in a path must not come back as a blank or a newline, and %f in a
    // directory name must not be replaced by the file.
    const QStringList paths = {
        "/usr/bin/ramvel_tools",
        "/home/ivan/My Tools/ramvel_tools",
        "/opt/say \"hi\" and 'bye'/ramvel_tools",
        "/opt/$HOME/${USER}/`id`/$(id)/ramvel_tools",
        "/opt/back\\slash\\\\double\\/ramvel_tools\\",
        "/opt/\\\"mixed\\$ `\\`\"/x",
        "/opt/100% done/%f %u %%/ramvel_tools",
        "/opt/tab\there/new\nline/cr\rx",
        "/opt/;&|<>~*?#()!/ramvel_tools",
        "/opt/Весы КМ-740/ramvel_tools",
        "  leading and trailing  ",
        "\\s\\n literal escapes",
    };
    // The file name is data, not Exec text: its blanks, quotes, $1 and % must arrive unchanged
    // inside one argument.
    const QStringList files = {"", "/home/ivan/config.vkf", "/home/ivan/my \"configs\"/$1 100%.vkf"};
    for (const QString& path : paths) {
        for (const QString& file : files) {
            SCOPED_TRACE((path + " | " + file).toStdString());
            const std::optional<QStringList> argv = parseDesktopExec(desktopExecValue(path), file);
            ASSERT_TRUE(argv.has_value()) << desktopExecValue(path).toStdString();
            QStringList expected = {path};
            // With no file the %f argument disappears altogether instead of leaving an empty
            // string.
            if (!file.isEmpty())
                expected << file;
            EXPECT_EQ(*argv, expected);
        }
    }
}

TEST(AssocDesktopExec, ParserFollowsTheQuotingAndFieldCodeRules)
{
    struct Case {
        QString exec;
        QStringList argv;  // for the file "F"
    };
    // String escapes are undone first, then the quoting: "c\\"d" becomes "c\"d" and then c"d.
    // Codes such as %i and %c vanish without leaving an argument, whereas a quoted "" stays as an
    // empty one.
    const Case cases[] = {
        {"prog", {"prog"}},
        {"prog %f", {"prog", "F"}},
        {"  prog   %U  ", {"prog", "F"}},
        {"prog --open=%u", {"prog", "--open=F"}},
        {"prog %i %c %k %d %D %n %N %v %m %F", {"prog", "F"}},
        {"prog 100%%", {"prog", "100%"}},
        {R"("a b" "c\\"d" "e\\$f" "g\\`h" "i\\\\j")", {"a b", "c\"d", "e$f", "g`h", "i\\j"}},
        {R"("" x)", {"", "x"}},
        {R"(\sprog\tx)", {"prog", "x"}},  // \s and \t are string escapes; blanks and tabs separate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        const std::optional<QStringList> argv = parseDesktopExec(c.exec, "F");
        ASSERT_TRUE(argv.has_value());
        EXPECT_EQ(*argv, c.argv);
    }
}

TEST(AssocDesktopExec, ParserRejectsMalformedValues)
{
    // These are C++ literals, so one layer more must be peeled off: the entry for \q inside quotes
    // reads "\\q" in the file and "\q" after string unescaping, which the quoting rules refuse.
    const QStringList bad = {
        "",
        "   ",
        "%i",                // nothing left to run
        "\"unterminated",
        "\"a\"b",            // a quoted argument is quoted whole
        "prog \\q",          // unknown string escape
        "prog \\",           // escape at the end
        "\"\\\\q\"",         // \q inside quotes
        "\"a\\\\\"",         // an escaped quote leaves the quote open
        "prog a$b",          // reserved character without quotes
        "prog a\\\\b",       // backslash without quotes
        "prog it's",
        "prog \"%f\"",       // field code inside quotes
        "prog %z",
        "prog 100%",
    };
    for (const QString& exec : bad) {
        SCOPED_TRACE(exec.toStdString());
        EXPECT_FALSE(parseDesktopExec(exec, "F").has_value());
    }
}

TEST(AssocDesktopExec, StringEscapes)
{
    EXPECT_EQ(desktopStringEscape("a\\b"), "a\\\\b");
    EXPECT_EQ(desktopStringEscape("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    // Only the leading blank needs \s; the one between a and b stays as it is.
    EXPECT_EQ(desktopStringEscape(" a b"), "\\sa b");
    // Quoting alone: one backslash before each of the four special characters, a doubled percent
    // sign and the outer quotes, with no second doubling yet.
    EXPECT_EQ(desktopExecQuote("a\"b`c$d\\e%f"), "\"a\\\"b\\`c\\$d\\\\e%%f\"");
}

}  // namespace
