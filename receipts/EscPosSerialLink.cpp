// A serial printer: a tty in raw mode, 8N1 without flow control, at the printer's baud.
#include "EscPosLinks.h"

#include <termios.h>

namespace EscPosLinks {

// A terminal in its default mode would add a carriage return before every 0x0A byte of the
// raster and echo the printer's answers back to it.
bool SetRawLine(int fd, int baud)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    const speed_t kept = ::cfgetospeed(&tio);
    ::cfmakeraw(&tio);
    speed_t speed = baud == 0 ? kept : B9600;
    switch (baud) {
    case 1200:
        speed = B1200;
        break;
    case 2400:
        speed = B2400;
        break;
    case 4800:
        speed = B4800;
        break;
    case 19200:
        speed = B19200;
        break;
    case 38400:
        speed = B38400;
        break;
    case 57600:
        speed = B57600;
        break;
    case 115200:
        speed = B115200;
        break;
    case 230400:
        speed = B230400;
        break;
    default:
        break;
    }
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

TEscPosLink OpenSerialLink(const TEscPosTarget& target, QString* why)
{
    TEscPosLink link = OpenDeviceFile(target.Path, why);
    if (link.IsOpen() && !SetRawLine(int(link.get()), target.Baud)) {
        *why = QStringLiteral("%1 不是串口").arg(target.Path);
        return {};
    }
    return link;
}

} // namespace EscPosLinks
