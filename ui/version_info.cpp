/*
 * Serves the version strings from a table compiled in from the header's macros, so that lookups
 * need no Windows resource.
 */
#include "ui/version_info.h"

const std::vector<std::pair<QString, QString>>& versionStringTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("CompanyName"), QStringLiteral(VINTARO_VERSION_COMPANY_NAME)},
        {QStringLiteral("FileDescription"), QString()},
        {QStringLiteral("FileVersion"), QStringLiteral(VINTARO_VERSION_FILE_VERSION)},
        {QStringLiteral("InternalName"), QString()},
        {QStringLiteral("LegalCopyright"), QStringLiteral(VINTARO_VERSION_LEGAL_COPYRIGHT)},
        {QStringLiteral("LegalTrademarks"), QString()},
        {QStringLiteral("OriginalFilename"), QStringLiteral(VINTARO_VERSION_ORIGINAL_FILENAME)},
        {QStringLiteral("ProductName"), QStringLiteral(VINTARO_VERSION_PRODUCT_NAME)},
        {QStringLiteral("ProductVersion"), QStringLiteral(VINTARO_VERSION_PRODUCT_VERSION)},
        {QStringLiteral("Comments"), QString()},
    };
    return table;
}

std::optional<QString> versionString(const QString& name)
{
    // Names must match exactly, case included. An entry with an empty value is still found and
    // returns an empty string, not nullopt.
    for (const auto& [key, value] : versionStringTable()) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}
