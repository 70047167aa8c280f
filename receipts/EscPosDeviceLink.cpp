// A printer as a device file: /dev/usb/lp0, or a USB printer that shows as a terminal (ttyACM0).
#include "EscPosLinks.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace EscPosLinks {

TEscPosLink OpenDeviceFile(const QString& path, QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return TEscPosLink(fd, true);
    const int first = errno;
    const int writeOnly = ::open(p.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writeOnly < 0)
        *why = ErrnoText(first);
    return TEscPosLink(writeOnly, false);
}

TEscPosLink OpenDeviceLink(const TEscPosTarget& target, QString* why)
{
    TEscPosLink link = OpenDeviceFile(target.Path, why);
    // A USB printer that shows as a terminal (ttyACM, ttyUSB) needs raw mode as a serial line does.
    if (link.IsOpen() && ::isatty(int(link.get())) && !SetRawLine(int(link.get()), 0)) {
        *why = QStringLiteral("%1 无法设为原始模式").arg(target.Path);
        return {};
    }
    return link;
}

} // namespace EscPosLinks
