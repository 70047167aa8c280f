#pragma once

#include <QString>

// How a printer setting names the platform's ports and queues (EscPosForms<Platform>.cpp): on
// Linux device files (/dev/ttyUSB0, /dev/usb/lp0) and CUPS queues (cups:NAME); on Windows COM
// ports (COM3, also without "serial:") and the spooler's printers (winspool:NAME).
namespace EscPosForms {

// Whether `path` names a serial port here.
bool IsSerialPort(const QString& path);
// Whether a link written without a kind (after "escpos:") is a serial port: COM3 on Windows;
// never on Linux, where such a path is a device file.
bool IsBareSerialPort(const QString& path);
// Whether `path` names a device file here (Linux only).
bool IsDeviceFile(const QString& path);
// The serial port the messages show as an example: /dev/ttyUSB0, COM3.
QString SerialExample();
// The kind of the raw queue, as written in the setting ("cups:", "winspool:").
QString QueuePrefix();
// Why `queue` cannot be a queue's name here, or empty.
QString QueueNameError(const QString& queue);
// The forms a link may be written in, after `prefix`.
QString FormsText(const QString& prefix);

} // namespace EscPosForms
