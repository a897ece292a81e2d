// The Windows registry values that make a file type open in a program.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

// A key below the root and its default value.
struct RegistryDefault {
    std::wstring key;
    std::wstring value;
};

// What went wrong: the entry (-1: nothing), whether its key could not be
// created or its value not set, and the system's error code.
struct RegistryWriteResult {
    int failedEntry = -1;
    bool creatingKey = false;
    long code = 0;
    explicit operator bool() const { return failedEntry < 0; }
};

// Creates each key below root when missing and sets its default value (REG_SZ);
// stops at the first failure, keeping what was written before it.
RegistryWriteResult writeRegistryDefaults(HKEY root, const std::vector<RegistryDefault>& values);

// The default value of key below root; false when the key or value is absent.
bool readRegistryDefault(HKEY root, const std::wstring& key, std::wstring& value);

#endif
