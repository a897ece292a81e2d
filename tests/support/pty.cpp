/*
 * Opens pseudo-terminals and sets raw mode through the system's terminal calls, reporting failure
 * by return value.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int openPtyMaster(std::string& slavePath, int extraFlags)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | extraFlags);
    if (master < 0)
        return -1;
    const char* name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        ::close(master);
        return -1;
    }
    // ptsname() returns a static buffer that a later call may overwrite, hence the copy.
    slavePath = name;
    return master;
}

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}
