// Registration of *.vkf configuration files with the desktop shell: the Windows
// registry values, and on other systems the freedesktop MIME package, desktop
// entry and icons under the user's data folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The menu command: asks for confirmation, then registers the running executable.
void associateVkfFiles(QWidget* owner);

// ---- Windows registry (HKEY_CLASSES_ROOT) ----

inline const QString vkfExtensionKey = QStringLiteral(".vkf");
inline const QString vkfProgId = QStringLiteral("VintaroTools.vkf");

struct RegistryValue {
    QString key;    // below HKEY_CLASSES_ROOT
    QString value;  // the key's default (unnamed) string value
    bool operator==(const RegistryValue&) const = default;
};

// exePath as Windows spells it, e.g. "C:\Program Files\Vintaro\ramvel_tools.exe".
QString registryIconValue(const QString& exePath);         // <path>, 1
QString registryOpenCommandValue(const QString& exePath);  // "<path>" "%1"
// The three values in the order they are written.
QList<RegistryValue> vkfRegistryValues(const QString& exePath);

// ---- freedesktop ----

inline const QString vkfMimeType = QStringLiteral("application/x-vintaro-vkf");
inline const QString vkfDesktopFileName = QStringLiteral("vintaro-tools.desktop");
inline const QString vkfDocumentIconName = QStringLiteral("application-x-vintaro-vkf");
inline const QString vintaroAppIconName = QStringLiteral("vintaro-tools");

// One argument of an Exec key, quoted by the desktop-entry rules: in double
// quotes, with ", `, $ and \ escaped by a backslash and % doubled. Not yet
// escaped as a string value (see desktopStringEscape).
QString desktopExecQuote(const QString& argument);
// The general escaping of a desktop-entry string value: \ \n \t \r.
QString desktopStringEscape(const QString& value);
// The Exec value as written in the file: the quoted program and %f.
QString desktopExecValue(const QString& exePath);

// Parses an Exec value as written in a desktop entry into the command line a
// launcher runs for one file: string unescaping, then quoting, then field codes
// (%f, %F, %u, %U become `file`, or nothing when it is empty; %% becomes %;
// %i, %c, %k and the deprecated codes are dropped). Nothing for a malformed value.
std::optional<QStringList> parseDesktopExec(const QString& execValue, const QString& file = QString());

// File contents.
QByteArray vkfMimePackage();                        // mime/packages/vintaro-vkf.xml
QByteArray vkfDesktopEntry(const QString& exePath);  // applications/vintaro-tools.desktop
QByteArray vkfDocumentIconSvg();
QByteArray vintaroAppIconSvg();

struct AssociationFile {
    QString relativePath;  // below the data folder
    QByteArray contents;
};
// Everything written below the data folder, in writing order.
QList<AssociationFile> freedesktopAssociationFiles(const QString& exePath);

// $XDG_DATA_HOME when set to an absolute path, otherwise ~/.local/share.
QString xdgDataHome();

// Writes the files below dataHome (atomically, each one replacing the previous
// version), then runs update-mime-database, update-desktop-database and
// "xdg-mime default" where they are installed. Stops at the first failure and
// returns what failed; an empty string on success. What was written stays.
QString writeFreedesktopAssociation(const QString& dataHome, const QString& exePath);
