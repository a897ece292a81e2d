// Pseudo-terminals for serial tests.
#pragma once

#include <string>

// Opens a new pseudo-terminal's master side (O_RDWR | O_NOCTTY | extraFlags) and
// gives the path of its slave side. Returns the descriptor, or -1 on failure.
int openPtyMaster(std::string& slavePath, int extraFlags = 0);

// Puts a terminal descriptor into raw mode (no echo, no line editing, 8 bits).
bool makeRaw(int fd);
