// The program's version information: one set of values for the Windows version
// resource and for the compiled-in record that other systems read.
#pragma once

// Plain macros first, so that a resource script can include this header. The
// file version comes from project(VERSION) through the generated header.
#include "vintaro_version.h"

#define VINTARO_VERSION_PRODUCT_NAME "Vintaro tools"
#define VINTARO_VERSION_PRODUCT_VERSION "2.0.0.0"
#define VINTARO_VERSION_PRODUCT_VERSION_NUMBERS 2, 0, 0, 0
#define VINTARO_VERSION_ORIGINAL_FILENAME "ramvel_tools.exe"
#define VINTARO_VERSION_COMPANY_NAME "Vintaro"
#define VINTARO_VERSION_LEGAL_COPYRIGHT "Copyright (C) 2026 Vintaro"
#define VINTARO_VERSION_LANGUAGE 0x0419   /* Russian */
#define VINTARO_VERSION_CODE_PAGE 0x04E3  /* 1251 */
#define VINTARO_VERSION_BLOCK_NAME "041904E3"

#ifndef RC_INVOKED

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Looks up one string of the version information ("ProductName", "FileVersion",
// "LegalCopyright"...); nullopt when the program carries no such string.
using VersionLookup = std::function<std::optional<QString>(const QString& name)>;

// The string table of the version information, in resource order; the empty
// entries ("FileDescription", "InternalName"...) are present with empty values.
const std::vector<std::pair<QString, QString>>& versionStringTable();

// The program's own version information: the compiled-in string table.
std::optional<QString> versionString(const QString& name);

#endif
