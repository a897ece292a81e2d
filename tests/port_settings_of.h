// Port settings from their three numbers, for the settings file and dialog tests.
#pragma once

#include "link/comport_options.h"

inline ComportSettings settingsOf(int port, int baud, int device)
{
    ComportSettings s;
    s.portIndex = port;
    s.baudIndex = baud;
    s.deviceAddress = device;
    return s;
}
