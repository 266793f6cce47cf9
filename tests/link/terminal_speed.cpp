// Apart from pty_pair.h: the kernel's termios2 header clashes with the C library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace telsoren::link::testing {

int TerminalSpeed(int handle)
{
    termios2 settings{};
    if (::ioctl(handle, TCGETS2, &settings) != 0) {
        return -1;
    }
    return static_cast<int>(settings.c_ospeed);
}

}  // namespace telsoren::link::testing
