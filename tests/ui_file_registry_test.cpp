// The registry writer of the file association, against the system's registry
// (under a scratch key of the current user, removed afterwards).
#include "ui/file_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives each test an open scratch key as root_ and removes the key with everything below it
// afterwards, so the real file associations are not touched.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart: process 4242 works
        // under VintaroTests\4242.
        scratch_ = L"Software\\VintaroTests\\" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &root_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        ::RegCloseKey(root_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, scratch_.c_str());
    }

    std::wstring scratch_;
    HKEY root_ = nullptr;
};

}  // namespace

TEST_F(RegistryTest, WritesEachDefaultValueAndReplacesOldOnes)
{
    // The spaces are why the open command puts the path in quotes, and the mixed scripts show that
    // names survive as wide text.
    const std::wstring exe = L"C:\\Program Files\\Иван ü 工具\\bin\\ramvel_tools.exe";
    // Keys are relative to root_, and nested ones need not exist beforehand.
    const std::vector<RegistryDefault> first = {
        {L".vkf", L"VintaroTools.vkf"},
        {L"VintaroTools.vkf\\DefaultIcon", exe + L", 1"},
        {L"VintaroTools.vkf\\shell\\open\\command", L"\"" + exe + L"\" \"%1\""},
    };
    ASSERT_TRUE(writeRegistryDefaults(root_, first));
    for (const RegistryDefault& entry : first) {
        std::wstring value;
        ASSERT_TRUE(readRegistryDefault(root_, entry.key, value));
        EXPECT_EQ(value, entry.value);
    }

    // Written again from another folder: the values follow.
    const std::vector<RegistryDefault> moved = {{L"VintaroTools.vkf\\DefaultIcon", L"D:\\x.exe, 1"}};
    // Only the icon entry is written again, so its old value has to be replaced, not kept.
    ASSERT_TRUE(writeRegistryDefaults(root_, moved));
    std::wstring value;
    ASSERT_TRUE(readRegistryDefault(root_, moved[0].key, value));
    EXPECT_EQ(value, moved[0].value);
    // A key that was not written is reported as false.
    EXPECT_FALSE(readRegistryDefault(root_, L"VintaroTools.vkf\\absent", value));
}
