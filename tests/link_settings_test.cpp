// Port settings: the settings file rules and the port names.
#include "link/comport.h"
#include "link/settings_file.h"
#include "modbus/line_timing.h"
#include "tests/port_settings_of.h"
#ifndef Q_OS_WIN  // a full disk is made with a tmpfs mount or RLIMIT_FSIZE: POSIX only
#include "tests/support/full_disk.h"
#endif
#include "tests/support/qt_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

}  // namespace

// Both places a settings file can live are tried: beside the executable first, then the per-user
// folder once the first cannot hold a file. The chosen path alone proves little, so the fallback
// is also written and read back.
TEST(SettingsFile, PathBesideExecutableAndPerUserFallback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("ramvel_tools"));
#ifdef Q_OS_WIN
    // On Windows the .exe suffix gives way to .INI; elsewhere an executable has no suffix to
    // replace, so .INI is appended to the whole name.
    EXPECT_EQ(settingsFileBeside(dir.filePath("ramvel_tools.exe")), dir.filePath("ramvel_tools.INI"));
#else
    EXPECT_EQ(settingsFileBeside(exe), exe + QStringLiteral(".INI"));
#endif
    // The user folder does not exist yet. The executable's folder is writable here, so it wins and
    // the second argument stays unused.
    const QString user = dir.filePath(QStringLiteral("user"));
    EXPECT_EQ(settingsFile(exe, user), settingsFileBeside(exe));

    // A folder that cannot hold the file (here: a plain file in its place).
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("blocked")), "x"));
    // A plain file in the middle of a path makes every path below it impossible to create, even
    // for root, so the case does not depend on permission bits.
    const QString blockedExe = dir.filePath(QStringLiteral("blocked/ramvel_tools"));
    const QString resolved = settingsFile(blockedExe, user);
    // Only the folder changes in the fallback: the file keeps the name it would have had beside
    // the executable.
    EXPECT_EQ(resolved, QDir(user).filePath(QFileInfo(settingsFileBeside(blockedExe)).fileName()));
    // The per-user folder is created on write, and the file reads back.
    ASSERT_TRUE(writeSettings(resolved, settingsOf(2, 3, 7)));
    EXPECT_EQ(readSettings(resolved), settingsOf(2, 3, 7));

    // Writing where nothing can be written fails without harm.
    EXPECT_FALSE(writeSettings(dir.filePath(QStringLiteral("blocked/sub/x.INI")), settingsOf(0, 1, 1)));
}

// A missing file reads as port index 0, baud index 1 and device address 1. Writing those defaults
// still spells out the three keys, in the order Comport, Baudrate, Device, and a file with no line
// ends to follow gets plain LF.
TEST(SettingsFile, MissingFileGivesDefaultsAndIsCreatedOnWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    EXPECT_EQ(readSettings(path), settingsOf(0, 1, 1));
    ASSERT_TRUE(writeSettings(path, settingsOf(0, 1, 1)));
    EXPECT_EQ(readAll(path), QByteArray("[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\n"));
}

TEST(SettingsFile, ValuesCaseAndHexadecimal)
{
    struct Case {
        const char* text;
        ComportSettings expected;
    };
    // A value counts only if all of it is a number: Device=12x gives the default 1, not 12.
    // Hexadecimal is taken with 0x or 0X, and blanks around names and values are ignored. Of two
    // Comport lines the first wins, so 4 and not 6. Numbers out of range come back as they stand
    // (-1 and 99): rejecting them is left to the lookups, such as baudRateOf, which gives 0 for an
    // index it does not have.
    const Case cases[] = {
        {"[ComportSettings]\nComport=3\nBaudrate=0x3\nDevice=300\n", settingsOf(3, 3, 300)},
        {"[comportsettings]\r\nCOMPORT = 2\r\nbaudrate=0X5\r\ndevice=  17 \r\n", settingsOf(2, 5, 17)},
        {"[ComportSettings]\nComport=abc\nBaudrate=\nDevice=12x\n", settingsOf(0, 1, 1)},
        {"[Other]\nComport=5\n[ComportSettings]\nDevice=9\n", settingsOf(0, 1, 9)},
        {"[ComportSettings]\nComport=4\nComport=6\n", settingsOf(4, 1, 1)},
        {"[ComportSettings]\nComport=-1\nBaudrate=99\n", settingsOf(-1, 99, 1)},
        {"; just a comment\n", settingsOf(0, 1, 1)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    for (const Case& c : cases) {
        ASSERT_TRUE(writeAll(path, c.text));
        EXPECT_EQ(readSettings(path), c.expected) << c.text;
    }
}

TEST(SettingsFile, WritesOnlyTheThreeKeysAndKeepsEveryOtherLine)
{
    // The text mixes what an update has to respect: a comment, a foreign section, a key with odd
    // blanks and a hexadecimal value, an unknown key with trailing blanks, and bytes outside
    // ASCII. Comport and Device are absent on purpose, so one write has both to replace and to
    // add.
    const QByteArray original = "; settings of the tool\r\n"
                                "[PortPaths]\r\n"
                                "COM1=/dev/pts/7\r\n"
                                "\r\n"
                                "[comportsettings]\r\n"
                                "  baudrate = 0x3   \r\n"
                                "Extra=keep me  \r\n"
                                "\r\n"
                                "[Tail]\r\n"
                                "x=\xD0\xB9 unchanged\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    ASSERT_TRUE(writeAll(path, original));

    const ComportSettings read = readSettings(path);
    EXPECT_EQ(read.baudIndex, 3);
    // Port paths are read in the same pass as the three keys, so writing this value back hands
    // COM1 over unchanged and its line stays as it is.
    EXPECT_EQ(read.portPaths.value(QStringLiteral("COM1")), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(portDevice(0, read.portPaths), QStringLiteral("/dev/pts/7"));

    ASSERT_TRUE(writeSettings(path, read));
    // The baudrate line is rewritten whole: indentation, hexadecimal form and trailing blanks go,
    // and the key takes its standard spelling. Comport=0 and Device=1 are the defaults that were
    // read, added after the Extra line but before the blank line, so the gap ahead of [Tail]
    // survives. Extra keeps even its trailing blanks.
    EXPECT_EQ(readAll(path), QByteArray("; settings of the tool\r\n"
                                        "[PortPaths]\r\n"
                                        "COM1=/dev/pts/7\r\n"
                                        "\r\n"
                                        "[comportsettings]\r\n"
                                        "Baudrate=3\r\n"
                                        "Extra=keep me  \r\n"
                                        "Comport=0\r\n"
                                        "Device=1\r\n"
                                        "\r\n"
                                        "[Tail]\r\n"
                                        "x=\xD0\xB9 unchanged\r\n"));
    // Writing the same again changes nothing.
    const QByteArray once = readAll(path);
    // The second pass finds all three keys present and has nothing to add, so repeated saves must
    // not make the file grow or shift.
    ASSERT_TRUE(writeSettings(path, readSettings(path)));
    EXPECT_EQ(readAll(path), once);
}

TEST(SettingsFile, SectionAddedToFileWithoutFinalNewline)
{
    // The last line has to be ended before anything is added, or the header would run on as
    // k=v[ComportSettings] and be lost as a section.
    EXPECT_EQ(updateSettingsText("[A]\nk=v", settingsOf(1, 2, 3)),
              QByteArray("[A]\nk=v\n[ComportSettings]\nComport=1\nBaudrate=2\nDevice=3\n"));
    // A key that is present keeps its place, so Device stays first; the missing ones follow it in
    // their fixed order. The replaced last line also gains the line end it lacked.
    EXPECT_EQ(updateSettingsText("[ComportSettings]\nDevice=5", settingsOf(1, 2, 3)),
              QByteArray("[ComportSettings]\nDevice=3\nComport=1\nBaudrate=2\n"));
}

// The exchange keys go beside the three keys; a file that never used them gets none,
// and the three stay written as they were.
TEST(SettingsFile, ExchangeKeysRoundTripBesideTheThreeKeys)
{
    ComportSettings fast = settingsOf(2, 5, 7);
    // The four values are fast exchange, response timeout in ms, repetitions and registers per
    // block, as the keys in the expected text show. Each differs from its default, so each has to
    // be written.
    fast.pacing = {true, 250, 5, 61};
    const QByteArray written = updateSettingsText("[ComportSettings]\nDevice=1\n", fast);
    EXPECT_EQ(written, QByteArray("[ComportSettings]\nDevice=7\nComport=2\nBaudrate=5\nFastExchange=1\n"
                                  "ResponseTimeout=250\nRepetitions=5\nBlockRegisters=61\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    ASSERT_TRUE(writeAll(path, written));
    EXPECT_EQ(readSettings(path), fast);

    // Back to the defaults: the keys the file has are kept up to date, none is added.
    ComportSettings plain = settingsOf(2, 5, 7);
    // The same default settings go into two files. The one that already has the exchange keys must
    // get the defaults spelled out (0, 100, 3, 8), since leaving the old lines would bring 250, 5
    // and 61 back on the next read. The one without them gets nothing new.
    EXPECT_EQ(updateSettingsText(written, plain),
              QByteArray("[ComportSettings]\nDevice=7\nComport=2\nBaudrate=5\nFastExchange=0\n"
                         "ResponseTimeout=100\nRepetitions=3\nBlockRegisters=8\n"));
    EXPECT_EQ(updateSettingsText("[ComportSettings]\nDevice=1\n", plain),
              QByteArray("[ComportSettings]\nDevice=7\nComport=2\nBaudrate=5\n"));
}

TEST(SettingsFile, LineKeysRoundTripBesideTheThreeKeys)
{
    ComportSettings line = settingsOf(0, 1, 1);
    // Only the gap and the echo mode leave their defaults here, so the other pacing keys, such as
    // FastExchange, must not appear in the text.
    line.pacing.requestGapMs = 30;
    line.pacing.echo = EchoMode::always;
    line.direction = {RtsDirection::rtsLow, 2, 3};
    // Empty text is a valid start: the section header becomes the first line, with no blank line
    // before it. The modes are stored as numbers, always as 1 and rtsLow as 2.
    const QByteArray written = updateSettingsText("", line);
    EXPECT_EQ(written, QByteArray("[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\nRequestGapMs=30\n"
                                  "AdapterEcho=1\nRs485Direction=2\nRtsDelayBefore=2\nRtsDelayAfter=3\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    writeAll(path, written);
    EXPECT_EQ(readSettings(path), line);

    // Values outside their choices are the defaults; numbers are clamped where they are used.
    writeAll(path, "[ComportSettings]\nAdapterEcho=7\nRs485Direction=-1\nRequestGapMs=99999\nRtsDelayAfter=5000\n");
    // Two kinds of bad value are handled at different moments. A mode that is no known choice is
    // replaced while reading: 7 becomes automatic and -1 becomes adapter. A number that is too
    // large passes through the reader, and code using it has to call clampedPacing or
    // clampedDirection first.
    const ComportSettings wild = readSettings(path);
    EXPECT_EQ(wild.pacing.echo, EchoMode::automatic);
    EXPECT_EQ(wild.direction.rts, RtsDirection::adapter);
    EXPECT_EQ(clampedPacing(wild.pacing).requestGapMs, maxRequestGapMs);
    EXPECT_EQ(clampedDirection(wild.direction).delayAfterMs, maxRtsDelayMs);
}

TEST(ExchangePacing, GapsAndRanges)
{
    struct Case {
        int baud, quietMs, gapMs;
    };
    // 3.5 characters of 10 bits, rounded up to whole ms; 1.75 ms at least above 19200.
    const Case cases[] = {{4800, 8, 8}, {9600, 4, 4}, {19200, 2, 2}, {38400, 1, 2}, {115200, 1, 2}};
    // Worked for 9600 baud: 35 bits take 3.65 ms, rounded up to 4. At 38400 the same 35 bits take
    // 0.91 ms, so the quiet time is 1 ms, while the gap is held at 1.75 ms and rounds to 2. The
    // two columns therefore part only above 19200.
    for (const Case& c : cases) {
        EXPECT_EQ(timerMs(LineTiming(c.baud).quietUs()), c.quietMs) << c.baud;
        EXPECT_EQ(timerMs(LineTiming(c.baud).gapUs()), c.gapMs) << c.baud;
    }
    // The values leave their ranges on both sides: a timeout of 0 is raised to the minimum, while
    // 99 repetitions and 500 registers are lowered to their maxima. The fast flag has no range and
    // passes unchanged.
    const ExchangePacing wild = clampedPacing({true, 0, 99, 500});
    EXPECT_EQ(wild, (ExchangePacing{true, minResponseTimeoutMs, maxRepetitions, maxBlockRegisters}));
    // This ties the limit of 61 registers to the reply size: two bytes for each register plus 5
    // others make 127. Raising maxBlockRegisters breaks this line and calls for another look at
    // the buffer.
    EXPECT_EQ(5 + 2 * maxBlockRegisters, 127);  // a read reply of the largest block fits the buffer
    // The three results fit the timeout plus 400 ms with a floor of 1500: the default 100 ms stays
    // on the floor, 1100 just reaches it, and 3000 gives 3400.
    EXPECT_EQ(lateReplyHorizonMs(ExchangePacing{}), 1500);
    EXPECT_EQ(lateReplyHorizonMs(ExchangePacing{false, 1100, 3, 8}), 1500);
    EXPECT_EQ(lateReplyHorizonMs(ExchangePacing{false, 3000, 3, 8}), 3400);
}

// This key is on by default, the reverse of the write checks, so its absence means on and only the
// off state has to be added to a file that lacks it.
TEST(SettingsFile, LogTimeStampsBesideTheThreeKeys)
{
    struct Case {
        const char* name;
        QByteArray before;
        bool readAs;
        bool writeAs;
        QByteArray after;
    };
    // The second case puts a section after the settings, so the added key must land before [X] and
    // not at the end of the file. In the third the key exists in lower case: it is rewritten where
    // it stands, as 1, and not dropped although 1 is the default.
    const Case cases[] = {
        {"on by default, not written", "[ComportSettings]\nComport=2\nBaudrate=1\nDevice=3\n", true, true,
         "[ComportSettings]\nComport=2\nBaudrate=1\nDevice=3\n"},
        {"turned off: added after the three", "[ComportSettings]\nComport=2\nBaudrate=1\nDevice=3\n[X]\na=1\n", true,
         false, "[ComportSettings]\nComport=2\nBaudrate=1\nDevice=3\nLogTimeStamps=0\n[X]\na=1\n"},
        {"read off, any case, turned on again in place",
         "[comportsettings]\nlogtimestamps=0\nComport=2\nBaudrate=1\nDevice=3\n", false, true,
         "[comportsettings]\nLogTimeStamps=1\nComport=2\nBaudrate=1\nDevice=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.INI"));
        ASSERT_TRUE(writeAll(path, c.before));
        ComportSettings settings = readSettings(path);
        EXPECT_EQ(settings.logTimeStamps, c.readAs);
        // The neighbouring keys are checked too, because a line in front of them, as in the third
        // case, must not disturb how they are read.
        EXPECT_EQ(settings.portIndex, 2);
        EXPECT_EQ(settings.deviceAddress, 3);
        settings.logTimeStamps = c.writeAs;
        ASSERT_TRUE(writeSettings(path, settings));
        EXPECT_EQ(readAll(path), c.after);
        // The file is read once more, so the text is proved to mean what was set and not only to
        // match byte for byte.
        EXPECT_EQ(readSettings(path).logTimeStamps, c.writeAs);
    }
}

TEST(PortNames, DevicesBehindNames)
{
    QMap<QString, QString> paths;
    // The name is in lower case on purpose: looking up index 2 forms COM3 and must still find this
    // entry.
    paths.insert(QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(portName(0), QStringLiteral("COM1"));
    EXPECT_EQ(portName(8), QStringLiteral("COM9"));
    // Nine names exist, for indexes 0 to 8. On either side of that range the answer is an empty
    // string, which callers have to treat as no port.
    EXPECT_TRUE(portName(9).isEmpty());
    EXPECT_TRUE(portName(-1).isEmpty());
    EXPECT_EQ(portDevice(2, paths), QStringLiteral("/dev/ttyUSB0"));
#ifndef Q_OS_WIN
    // A port without an entry in the map falls back to the system's serial device of the same
    // index, so COM1 is ttyS0 and COM9 is ttyS8.
    EXPECT_EQ(portDevice(0, paths), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(portDevice(8, paths), QStringLiteral("/dev/ttyS8"));
#endif
    // An index without a name has no device either: the fallback must not make up /dev/ttyS9.
    EXPECT_TRUE(portDevice(9, paths).isEmpty());
    EXPECT_EQ(baudRateOf(0), 4800);
    EXPECT_EQ(baudRateOf(5), 115200);
    // A rate of 0 marks an index outside the table of six, so a caller must test for it before
    // using the rate.
    EXPECT_EQ(baudRateOf(6), 0);
    EXPECT_EQ(baudRateOf(-1), 0);
    // The two lookups must undo each other over the whole table, since the file stores the index
    // and not the rate.
    for (int k = 0; k < static_cast<int>(baudRates.size()); ++k)
        EXPECT_EQ(baudIndexOf(baudRateOf(k)), k);
    EXPECT_EQ(baudIndexOf(1200), -1);
    // The 0 that baudRateOf gives for a bad index maps to -1 here, so an invalid choice cannot
    // turn into a valid one on the way back.
    EXPECT_EQ(baudIndexOf(0), -1);
    EXPECT_EQ(baudRatesText(), QStringLiteral("4800, 9600, 19200, 38400, 57600 or 115200"));
}

#ifndef Q_OS_WIN
// A save that runs out of space must leave the earlier file complete, including the port paths
// that the new settings do not carry.
TEST(SettingsFile, AFullDiskFailsTheWriteAndKeepsEveryLine)
{
    QTemporaryDir dir;
    FullDisk disk(dir.filePath(QStringLiteral("disk")).toStdString());
    const QString path = dir.filePath(QStringLiteral("disk/ramvel_tools.INI"));
    const QByteArray before = "[ComportSettings]\nComport=2\nBaudrate=3\nDevice=7\n[PortPaths]\nCOM3=/dev/ttyUSB0\n";
    ASSERT_TRUE(writeAll(path, before));
    // The disk is filled only after the original is in place; sooner, the setup itself would fail.
    disk.fill();
    QString reason;
    const bool written = writeSettings(path, settingsOf(4, 5, 9), &reason);
    // Space is given back before the checks, so the result of the write is held in a variable
    // until then.
    disk.release();
    EXPECT_FALSE(written) << disk.describe();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(readAll(path), before);
    // Hidden files are listed as well, so a half-written replacement left behind under another
    // name would show up here.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("disk"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("ramvel_tools.INI")});
}
#endif

TEST(SettingsFile, WriteChecksSitBesideThePortKeys)
{
    struct Case {
        const char* name;
        QByteArray original;
        bool verify;
        bool backup;
        QByteArray expected;
    };
    // Each of the two keys is judged alone: off and absent adds nothing, on adds the key after the
    // three, and a key already in the file is rewritten either way. In the last case VerifyWrite
    // goes from 1 to 0 and BackupWrite from 0 to 1 without moving, and the comment line between
    // the keys stays.
    const Case cases[] = {
        {"off and absent: the three keys only", "", false, false, "[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\n"},
        {"on: added after the three", "", true, true,
         "[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\nVerifyWrite=1\nBackupWrite=1\n"},
        {"one on", "[ComportSettings]\r\nDevice=1\r\n", false, true,
         "[ComportSettings]\r\nDevice=1\r\nComport=0\r\nBaudrate=1\r\nBackupWrite=1\r\n"},
        {"present keys are rewritten in place, off as 0",
         "[comportsettings]\nverifywrite=1\nComport=0\n; note\nBaudrate=1\nDevice=1\nBackupWrite=0\n[PortPaths]\nCOM1=/dev/x\n",
         false, true,
         "[comportsettings]\nVerifyWrite=0\nComport=0\n; note\nBaudrate=1\nDevice=1\nBackupWrite=1\n[PortPaths]\nCOM1=/dev/x\n"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComportSettings settings = settingsOf(0, 1, 1);
        settings.verifyWrite = c.verify;
        settings.backupWrite = c.backup;
        const QByteArray text = updateSettingsText(c.original, settings);
        EXPECT_EQ(text, c.expected);
        const QString path = dir.filePath(QStringLiteral("checks.INI"));
        // The produced text goes through the reader too, so an absent key is shown to read as off.
        ASSERT_TRUE(writeAll(path, text));
        const ComportSettings back = readSettings(path);
        EXPECT_EQ(back.verifyWrite, c.verify);
        EXPECT_EQ(back.backupWrite, c.backup);
    }
    // Values the profile functions would read: hexadecimal on, anything else off.
    for (const auto& [value, on] : {std::pair{"0x1", true}, std::pair{"2", true}, std::pair{"0", false},
                                    std::pair{"yes", false}, std::pair{"", false}}) {
        SCOPED_TRACE(value);
        const QString path = dir.filePath(QStringLiteral("values.INI"));
        ASSERT_TRUE(writeAll(path, QByteArray("[ComportSettings]\nVerifyWrite=") + value + "\n"));
        // Any number other than 0 turns the check on, so 2 counts as well as 0x1, while a word or
        // an empty value counts as 0.
        EXPECT_EQ(readSettings(path).verifyWrite, on);
    }
}

// One pass updates both owned sections: each in its first occurrence, missing keys
// after the section's last line that is not blank, missing sections at the end in
// a fixed order, and the file's line end (CR LF anywhere in it) for added lines.
TEST(SettingsFile, BothOwnedSectionsInOnePass)
{
    struct Case {
        const char* name;
        QByteArray original;
        QMap<QString, QString> paths;
        QByteArray expected;
    };
    // The second name is in lower case to show that an added line is written as COM2, whereas a
    // line already in the file keeps its own spelling, as com1 does in the first case.
    const QMap<QString, QString> twoPorts = {{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")},
                                             {QStringLiteral("com2"), QStringLiteral("tcp://h:1")}};
    // The first section of a name wins when reading, and the updates follow from that. Comport=7
    // in a second section may stay, because Comport=1 is added to the first and hides it.
    // FastExchange=1 there is different: at its default it is not added to the first section, so
    // the old line would still be read and has to be set to 0. A replaced line keeps its own line
    // end, so Device=3 ends in LF even where the added lines take CR LF.
    const Case cases[] = {
        {"paths before settings, CR LF, no final line end",
         "; top\r\n[PortPaths]\r\ncom1 = /dev/old\r\n\r\n[comportsettings]\r\ndevice=4\r\n\r\n[Tail]\r\nx=1", twoPorts,
         "; top\r\n[PortPaths]\r\ncom1=/dev/ttyUSB0\r\nCOM2=tcp://h:1\r\n\r\n[comportsettings]\r\nDevice=3\r\n"
         "Comport=1\r\nBaudrate=2\r\n\r\n[Tail]\r\nx=1"},
        {"both sections added after a last line without its end", "[A]\nk=v", {{QStringLiteral("COM3"), "/dev/x"}},
         "[A]\nk=v\n[ComportSettings]\nComport=1\nBaudrate=2\nDevice=3\n[PortPaths]\nCOM3=/dev/x\n"},
        {"paths last, blank lines stay after the added key", "[PortPaths]\nCOM1=/dev/ttyUSB0\n\n", twoPorts,
         "[PortPaths]\nCOM1=/dev/ttyUSB0\nCOM2=tcp://h:1\n\n[ComportSettings]\nComport=1\nBaudrate=2\nDevice=3\n"},
        {"CR LF only after the section still sets the line end", "[ComportSettings]\nDevice=1\n[X]\r\na=1\r\n", {},
         "[ComportSettings]\nDevice=3\nComport=1\r\nBaudrate=2\r\n[X]\r\na=1\r\n"},
        {"a key only in a second section of the name is updated there, where it is read",
         "[ComportSettings]\nDevice=1\n[Other]\n[comportsettings]\nFastExchange=1\nComport=7\n", {},
         "[ComportSettings]\nDevice=3\nComport=1\nBaudrate=2\n[Other]\n[comportsettings]\nFastExchange=0\nComport=7\n"},
        {"a key to be set goes into the first section, before a second section's line",
         "[PortPaths]\nCOM1=/dev/a\n[PortPaths]\ncom2=/dev/old\n", twoPorts,
         "[PortPaths]\nCOM1=/dev/ttyUSB0\nCOM2=tcp://h:1\n[PortPaths]\ncom2=/dev/old\n[ComportSettings]\nComport=1\nBaudrate=2\nDevice=3\n"},
        {"later lines of keys already read are not touched",
         "[ComportSettings]\nDevice=1\n[PortPaths]\n[comportsettings]\nDevice=9\n[portpaths]\nCOM1=/dev/a\n", twoPorts,
         "[ComportSettings]\nDevice=3\nComport=1\nBaudrate=2\n[PortPaths]\nCOM1=/dev/ttyUSB0\nCOM2=tcp://h:1\n"
         "[comportsettings]\nDevice=9\n[portpaths]\nCOM1=/dev/a\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("both.INI"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComportSettings settings = settingsOf(1, 2, 3);
        // An empty map must not create a [PortPaths] section, as the cases with {} show.
        settings.portPaths = c.paths;
        // The text function and the file writer are held to the same expected bytes, so the two
        // cannot drift apart.
        EXPECT_EQ(updateSettingsText(c.original, settings), c.expected);
        ASSERT_TRUE(writeAll(path, c.original));
        ASSERT_TRUE(writeSettings(path, settings));
        EXPECT_EQ(readAll(path), c.expected);
        EXPECT_EQ(readSettings(path).pacing, settings.pacing);  // FastExchange=1 switched off stays off
    }
}

// The file is copied line by line into its replacement: a large one keeps every
// byte; one past the size the reader takes is refused and stays as it was.
TEST(SettingsFile, LargeFileCopiedWholeAndOversizedOneRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.INI"));
    QByteArray comments;
    // The loop stops just past 921600 bytes. One copy of the comments with a few keys stays below
    // 1048576, and two copies go well beyond it, so the same block serves both sides of the limit.
    for (int i = 0; comments.size() < 900 * 1024; ++i)
        comments += "; line " + QByteArray::number(i) + ' ' + QByteArray(100, 'x') + "\r\n";
    const QByteArray original = comments + "[ComportSettings]\r\nDevice=4\r\n" + comments + "[Tail]\r\nend=1";
    ASSERT_GT(original.size(), 1 << 20);
    ASSERT_TRUE(writeAll(path, original));
    QString reason;
    // The size is refused before anything is replaced, and the caller gets a reason it can show.
    EXPECT_FALSE(writeSettings(path, settingsOf(1, 2, 3), &reason));
    EXPECT_EQ(reason, QStringLiteral("File too large"));
    EXPECT_EQ(readAll(path), original);

    const QByteArray fits = comments + "[ComportSettings]\r\nDevice=4\r\n[Tail]\r\nend=1";
    ASSERT_LT(fits.size(), 1 << 20);
    ASSERT_TRUE(writeAll(path, fits));
    ASSERT_TRUE(writeSettings(path, settingsOf(1, 2, 3), &reason)) << reason.toStdString();
    // Everything around the section must come through byte for byte, including the last line
    // without a line end.
    EXPECT_EQ(readAll(path), comments + "[ComportSettings]\r\nDevice=3\r\nComport=1\r\nBaudrate=2\r\n[Tail]\r\nend=1");
    EXPECT_EQ(readSettings(path), settingsOf(1, 2, 3));
}
