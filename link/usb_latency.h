// The latency timer of a USB serial adapter: an FTDI chip holds received bytes
// until it expires (16 ms by default), so every reply waits for it. Opening a port
// reads it (Linux: sysfs latency_timer; Windows: the FTDI driver's LatencyTimer of
// that port), and above lowLatencyMs asks for low latency where the system allows
// (the sysfs value, else ASYNC_LOW_LATENCY); where it may not, the warning names
// what it costs and the fix, once per device.
#pragma once

#include <QString>
#include <functional>

// Above this the latency costs the exchange noticeably.
constexpr int lowLatencyMs = 2;
// What the tool asks for.
constexpr int wantedLatencyMs = 1;

struct UsbLatency {
    bool known = false;  // the system tells the latency of this device
    int ms = 0;
    QString source;      // where it was read: the sysfs file, or the registry key
    bool operator==(const UsbLatency&) const = default;
};

// The system folder the Linux files are read under ("/sys"; tests set a fake folder).
void setSysfsRoot(const QString& root);

// How a value is written to the sysfs file: the system's by default; tests put a
// refusing writer here. An empty writer restores the system's.
using LatencyWriter = std::function<bool(const QString& path, int ms, QString& reason)>;
void setLatencyWriter(LatencyWriter writer);

// The latency of the adapter behind `device` (a device path, a link to one, or on
// Windows "COM3"); not known for devices that are no USB serial adapter.
UsbLatency readUsbLatency(const QString& device);

// What opening `device` did about its latency.
struct LatencyOutcome {
    UsbLatency before;
    UsbLatency after;  // as read again after asking for low latency
    bool lowered = false;
    QString warning;   // what the latency costs and the fix; empty when nothing to say
};
// Reads the latency and, above lowLatencyMs, asks for wantedLatencyMs: the sysfs
// value, else ASYNC_LOW_LATENCY on `fd` (an open descriptor of the device, or -1).
LatencyOutcome lowerUsbLatency(const QString& device, int fd);

// "USB-адаптер /dev/ttyUSB0 задерживает принятые байты на 16 мс: …" with the fix for
// this system.
QString latencyWarning(const QString& device, int ms);

// What the log says of an opening of `device`: the latency lowered ("Таймер задержки
// USB-адаптера /dev/ttyUSB0: 1 мс вместо 16 мс"), else the warning; empty when nothing.
QString latencyNote(const QString& device, const LatencyOutcome& outcome);

// Whether `device`'s warning is said now: true the first time for a device in
// this process, false after.
bool firstLatencyWarning(const QString& device);
