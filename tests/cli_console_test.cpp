// ramvel_cli's console: UTF-8 turned into whole UTF-16 characters for a console; on
// Windows the installed way, the program's Russian output read back from a console.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/console.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <QDir>
#include <QTemporaryDir>
#include <windows.h>

#include "files/config_file.h"
#include "model/summaries.h"
#endif

namespace {

// What a WideTextBuffer hands on, piece by piece.
struct Pieces {
    std::u16string text;
    int count = 0;
    bool fail = false;
};

WideTextBuffer bufferInto(Pieces& pieces)
{
    return WideTextBuffer([&pieces](std::u16string_view text) {
        pieces.text += text;
        ++pieces.count;
        return !pieces.fail;
    });
}

TEST(WideText, WholeCharactersOnlyWhateverTheWritesSplit)
{
    const std::string utf8 = "Порог1=7; ✓ 𝄞\n";  // two, three and four bytes
    for (std::size_t split = 0; split <= utf8.size(); ++split) {
        SCOPED_TRACE(split);
        Pieces pieces;
        {
            WideTextBuffer buffer = bufferInto(pieces);
            std::ostream out(&buffer);
            out << utf8.substr(0, split) << std::flush;
            // Nothing of a character is handed on before its last byte.
            for (const char16_t c : pieces.text)
                EXPECT_NE(c, u'\uFFFD');
            out << utf8.substr(split) << std::flush;
        }
        EXPECT_EQ(pieces.text, u"Порог1=7; ✓ 𝄞\n");
    }
}

TEST(WideText, BytesThatAreNoUtf8AreReplacedAndAFailureShows)
{
    Pieces pieces;
    WideTextBuffer buffer = bufferInto(pieces);
    std::ostream out(&buffer);
    out << "a\xFF" "b" << std::flush;
    EXPECT_EQ(pieces.text, u"a\uFFFDb");
    // Gathered until a flush or 4 KiB.
    const int before = pieces.count;
    out << std::string(100, 'x');
    EXPECT_EQ(pieces.count, before);
    out << std::string(5000, 'y');
    EXPECT_GT(pieces.count, before);
    pieces.fail = true;
    out << "z" << std::flush;
    EXPECT_TRUE(out.bad());
}

#ifdef _WIN32
// The screen's first `rows` lines, trailing blanks cut.
std::u16string screenText(HANDLE screen, int rows)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen, &info))
        return {};
    std::u16string text;
    for (SHORT y = 0; y < rows && y < info.dwSize.Y; ++y) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &read);
        line.resize(read);
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        text += std::u16string(line.begin(), line.end()) + u'\n';
    }
    return text;
}

// ramvel_cli.exe writing to a console: the Russian text reads back as it is, and the
// console's code pages are those it had before.
TEST(Console, RussianOutputReadsBackFromTheConsoleAndItsCodePagesStay)
{
    ::FreeConsole();
    if (!::AllocConsole())
        GTEST_SKIP() << "no console can be made here (error " << ::GetLastError() << ")";
    const UINT outputPage = ::GetConsoleOutputCP();
    const UINT inputPage = ::GetConsoleCP();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << ::GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen, &info))  // wine's console made without a display
        GTEST_SKIP() << "the console made here has no screen buffer (error " << ::GetLastError()
                     << "); the Windows stage reads ramvel_cli.exe's output from wine's console on a terminal";
    DWORD cleared = 0;
    ::FillConsoleOutputCharacterW(screen, L' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y), COORD{0, 0},
                                  &cleared);
    ::SetConsoleCursorPosition(screen, COORD{0, 0});

    QTemporaryDir dir;
    ConfigImage image;
    image.setThreshold1(0, 100.0f);
    const std::string file = QDir(dir.path()).filePath(QStringLiteral("пример.vkf")).toStdString();
    ASSERT_TRUE(saveConfigFile(file, image));
    std::wstring command = L"\"" + QDir::toNativeSeparators(QStringLiteral(RAMVEL_CLI_PATH)).toStdWString() +
                           L"\" show \"" + QString::fromStdString(file).toStdWString() + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = screen;
    start.hStdError = screen;
    start.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
        << ::GetLastError();
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);

    // Output 1's row; the start of its summary, before the console's line ends.
    const std::u16string shown = screenText(screen, 80);
    const QString summary = QString::fromStdString(elementSummary(image, ekOutput, 0)).left(20);
    ASSERT_TRUE(summary.startsWith(QStringLiteral("Порог1=100; ")));
    EXPECT_NE(shown.find(summary.toStdU16String()), std::u16string::npos) << QString::fromStdU16String(shown).toStdString();
    EXPECT_EQ(shown.find(u'\uFFFD'), std::u16string::npos) << QString::fromStdU16String(shown).toStdString();
    EXPECT_EQ(::GetConsoleOutputCP(), outputPage);
    EXPECT_EQ(::GetConsoleCP(), inputPage);
    ::CloseHandle(screen);
    ::FreeConsole();
}
#endif

}  // namespace
