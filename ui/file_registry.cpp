/*
 * Writes and reads default string values of registry keys, reporting failures through return
 * values.
 */
#include "ui/file_registry.h"

#ifdef _WIN32

RegistryWriteResult writeRegistryDefaults(HKEY root, const std::vector<RegistryDefault>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const RegistryDefault& entry = values[i];
        HKEY key = nullptr;
        // Missing parent keys are created in the same call, so shell\open\command needs no
        // separate steps.
        LONG rc = ::RegCreateKeyExW(root, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                    nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS)
            return {static_cast<int>(i), true, rc};
        // The size is in bytes and includes the terminator: two characters take (2 + 1) * 2 = 6.
        rc = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.value.c_str()),
                              static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return {static_cast<int>(i), false, rc};
    }
    return {};
}

bool readRegistryDefault(HKEY root, const std::wstring& key, std::wstring& value)
{
    // The first call only asks for the size in bytes; the second fetches the text, whose
    // terminator is then cut off. On failure value keeps its old content.
    DWORD size = 0;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::wstring data(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(wcsnlen(data.c_str(), data.size()));
    value = data;
    return true;
}

#endif
