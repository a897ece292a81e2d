// The resources of ramvel_tools.exe, linked into this test: the icon order that
// the file association's "…, 1" relies on, and the version information.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "vintaro_version.h"

namespace {

// EnumResourceNamesW runs this once per name; the LONG_PTR carries the caller's vector. Returning
// TRUE keeps the enumeration going; FALSE would end it after one name.
BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(list);
    // A resource may be identified by a number held in the pointer itself, which must not be read
    // as a string. Number 7 is collected as "#7".
    names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
}

// Returns the raw version block of the running executable, or an empty vector on failure, which
// the caller tests before querying it.
std::vector<char> ownVersionInfo()
{
    wchar_t exe[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it cuts a path short, so a length of
    // MAX_PATH is a failure too.
    if (length == 0 || length >= MAX_PATH)
        return {};
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe, &handle);
    std::vector<char> block(size);
    if (size == 0 || !::GetFileVersionInfoW(exe, 0, size, block.data()))
        return {};
    return block;
}

// VerQueryValueW returns a pointer into the block; copying the text lets the result outlive it.
std::wstring versionString(std::vector<char>& block, const std::wstring& path)
{
    void* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), path.c_str(), &text, &length) || length == 0)
        return L"<missing>";
    // For strings the length counts the closing null as well: "2.0" is reported as 4, and 3
    // characters are kept.
    return std::wstring(static_cast<const wchar_t*>(text), length - 1);
}

std::wstring wide(const char* ascii)
{
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

}  // namespace

TEST(WindowsResources, ProgramIconFirstDocumentIconSecond)
{
    std::vector<std::wstring> names;
    ASSERT_TRUE(::EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, collectName, reinterpret_cast<LONG_PTR>(&names)));
    // The comparison covers order and count, so a swapped, renamed or additional icon group fails.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"MAINICON", L"VKFFILE_ICO"}));
}

TEST(WindowsResources, VersionInformation)
{
    std::vector<char> block = ownVersionInfo();
    ASSERT_FALSE(block.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const DWORD numbers[] = {VINTARO_VERSION_FILE_VERSION_NUMBERS};
    // Each half packs two numbers, the first in the high word: 2 and 1 give 0x00020001.
    EXPECT_EQ(fixed->dwFileVersionMS, (numbers[0] << 16) | numbers[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, (numbers[2] << 16) | numbers[3]);

    DWORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    ASSERT_GE(length, sizeof(DWORD));
    EXPECT_EQ(LOWORD(*translation), 0x0419);  // Russian
    // Language and code page together form the key of the string table queried below: 1251 is
    // 0x04E3, hence "041904E3".
    EXPECT_EQ(HIWORD(*translation), 1251);

    struct Case {
        const wchar_t* name;
        std::wstring value;
    };
    const Case cases[] = {
        {L"FileVersion", wide(VINTARO_VERSION_FILE_VERSION)},
        {L"ProductName", L"Vintaro tools"},
        {L"CompanyName", L"Vintaro"},
        {L"OriginalFilename", L"ramvel_tools.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versionString(block, std::wstring(L"\\StringFileInfo\\041904E3\\") + c.name), c.value) << c.name;
}
