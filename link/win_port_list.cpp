// The serial ports Windows has: the SERIALCOMM device map names every port,
// the Setup API adds what it knows of the device behind it.
#include "link/port_list.h"

#include <QMap>

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <vector>

namespace {

// The values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: "\Device\Serial0" = "COM1".
QStringList deviceMapPorts()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[512];
        DWORD valueNameLength = 512;
        wchar_t data[256];
        // Sizes are in bytes, and one character is held back: at most 510 of the 512 bytes are
        // filled, so the terminator written below lands at index 255 at the latest. Both lengths
        // are set anew each turn because the call overwrites them.
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, i, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        const QString name = QString::fromWCharArray(data).trimmed();
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    RegCloseKey(key);
    return names;
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t buffer[512];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return QString();
    // Conversion stops at the first null, so a REG_MULTI_SZ yields only its first string.
    buffer[511] = L'\0';
    return QString::fromWCharArray(buffer).trimmed();
}

// The port name in the device's own registry key ("PortName" = "COM3").
QString devicePortName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // This call reports failure with INVALID_HANDLE_VALUE, not with null.
    if (key == INVALID_HANDLE_VALUE)
        return QString();
    wchar_t buffer[256];
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    QString name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        // Registry strings may be stored without their terminator. "COM3" stored in 8 bytes gets
        // one at index 4; stored with its own in 10 bytes, it gets a harmless second at index 5.
        buffer[size / sizeof(wchar_t)] = L'\0';
        name = QString::fromWCharArray(buffer).trimmed();
    }
    RegCloseKey(key);
    return name;
}

// What the Setup API says about the present ports and modems, by port name.
QMap<QString, SystemPort> setupApiPorts()
{
    QMap<QString, SystemPort> ports;
    for (const GUID& guid : {GUID_DEVCLASS_PORTS, GUID_DEVCLASS_MODEM}) {
        // DIGCF_PRESENT leaves out devices that Windows remembers but that are not plugged in now.
        const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE)
            continue;
        SP_DEVINFO_DATA device{};
        // The enumeration fails unless the structure's size is filled in beforehand.
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            const QString name = devicePortName(set, device);
            if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
                continue;  // printer ports and the like
            SystemPort port;
            port.name = name;
            port.device = name;
            port.description = deviceProperty(set, device, SPDRP_DEVICEDESC);
            if (port.description.isEmpty())
                port.description = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
            port.manufacturer = deviceProperty(set, device, SPDRP_MFG);
            wchar_t id[512];
            if (SetupDiGetDeviceInstanceIdW(set, &device, id, 512, nullptr))
                parseDeviceInstanceId(QString::fromWCharArray(id), port);
            // The upper-case key lets the lookup by device map name ignore case. A name found in
            // both classes keeps the modem entry, which is inserted later.
            ports.insert(name.toUpper(), port);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    return ports;
}

}  // namespace

// Merges both sources, the device map deciding the order. With COM1 and COM3 in the map and COM3
// and COM5 from the Setup API, the result is COM1 with name and device only, COM3 with its
// details, then COM5.
QList<SystemPort> windowsSerialPorts()
{
    QMap<QString, SystemPort> known = setupApiPorts();
    QList<SystemPort> ports;
    for (const QString& name : deviceMapPorts()) {
        // Taking the entry out leaves in known just the ports the map lacks, so none is listed
        // twice. An unknown name gives a default SystemPort, hence the name and device set next.
        SystemPort port = known.take(name.toUpper());
        port.name = name;
        port.device = name;
        ports << port;
    }
    // Present devices with a port name that the map does not (yet) list.
    for (const SystemPort& port : std::as_const(known))
        ports << port;
    return ports;
}
