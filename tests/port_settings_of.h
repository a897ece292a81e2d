// Port settings from their three numbers, for the settings file and dialog tests.
#pragma once

#include "link/settings_file.h"

inline ComportSettings settingsOf(int port, int baud, int device)
{
    ComportSettings s;
    s.portIndex = port;
    s.baudIndex = baud;
    s.deviceAddress = device;
    return s;
}
