// The resources of ramvel_tools.exe, linked into this test: the icon order that
// the file association's "…, 1" relies on, and the version information.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "vintaro_version.h"

namespace {

// Called once for each resource name. The last argument carries the caller's vector through the C
// interface, and returning TRUE keeps the enumeration going.
BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(list);
    // A resource may have a number in place of a name; the pointer then holds the number itself
    // and must not be read as text. Number 5 is recorded as "#5".
    names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
}

// Returns the raw version block, or an empty vector if the file has none or cannot be read.
std::vector<char> versionInfoOf(const std::wstring& file)
{
    const wchar_t* exe = file.c_str();
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe, &handle);
    std::vector<char> block(size);
    if (size == 0 || !::GetFileVersionInfoW(exe, 0, size, block.data()))
        return {};
    return block;
}

std::wstring versionString(std::vector<char>& block, const std::wstring& path)
{
    void* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), path.c_str(), &text, &length) || length == 0)
        return L"<missing>";
    // The length counts the closing null character, which is cut off; the test for 0 above keeps
    // the subtraction from wrapping around. The text lies inside the block and is copied.
    return std::wstring(static_cast<const wchar_t*>(text), length - 1);
}

// Widens character by character, which is right for ASCII only.
std::wstring wide(const char* ascii)
{
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

}  // namespace

TEST(WindowsResources, ProgramIconFirstDocumentIconSecond)
{
    std::vector<std::wstring> names;
    // A null module means the running test program itself.
    ASSERT_TRUE(::EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, collectName, reinterpret_cast<LONG_PTR>(&names)));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"MAINICON", L"VKFFILE_ICO"}));
}

// Empty on failure or when the path fills the buffer and may be cut; the version test then fails
// for want of a block.
std::wstring ownPath()
{
    wchar_t exe[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(exe, length);
}

// Each program: its file (this test carries ramvel_tools.exe's resources) and its name.
struct Program {
    std::wstring file;
    std::wstring name;
};

class VersionInformation : public testing::TestWithParam<Program> {};

TEST_P(VersionInformation, ValuesOfTheProduct)
{
    const Program& program = GetParam();
    std::vector<char> block = versionInfoOf(program.file);
    ASSERT_FALSE(block.empty()) << "no version information in " << std::string(program.name.begin(), program.name.end());

    // This pointer and the translation below point into the block, which must stay alive and
    // unchanged.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const DWORD numbers[] = {VINTARO_VERSION_FILE_VERSION_NUMBERS};
    // Each DWORD packs two 16-bit numbers: 1 and 2 give 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, (numbers[0] << 16) | numbers[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, (numbers[2] << 16) | numbers[3]);

    DWORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    ASSERT_GE(length, sizeof(DWORD));
    EXPECT_EQ(LOWORD(*translation), 0x0419);  // Russian
    EXPECT_EQ(HIWORD(*translation), 1251);

    struct Case {
        const wchar_t* name;
        std::wstring value;
    };
    const Case cases[] = {
        {L"FileVersion", wide(VINTARO_VERSION_FILE_VERSION)},
        {L"ProductName", L"Vintaro tools"},
        {L"CompanyName", L"Vintaro"},
        {L"OriginalFilename", program.name},
    };
    // The key repeats the translation checked above in hexadecimal: language 0419 and code page
    // 04E3, which is 1251.
    for (const Case& c : cases)
        EXPECT_EQ(versionString(block, std::wstring(L"\\StringFileInfo\\041904E3\\") + c.name), c.value) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, VersionInformation,
    testing::Values(Program{ownPath(), L"ramvel_tools.exe"}
#ifdef RAMVEL_CLI_PATH
                    , Program{wide(RAMVEL_CLI_PATH), L"ramvel_cli.exe"}
#endif
#ifdef WINDOWS_SIM_PATH
                    , Program{wide(WINDOWS_SIM_PATH), L"ramvel_sim.exe"}
#endif
                    ),
    [](const testing::TestParamInfo<Program>& info) {
        std::string name(info.param.name.begin(), info.param.name.end());
        // Test names may not contain a dot, so "ramvel_cli.exe" becomes "ramvel_cli".
        return name.substr(0, name.find('.'));
    });
