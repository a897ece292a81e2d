// A small dosing program the embedded terminal starts with, so that a first
// Read all without hardware shows something worth looking at.
#pragma once

#include "model/config_image.h"

void fillDemoProgram(ConfigImage& image);
