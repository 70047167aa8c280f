// The settings of Linux's ports and queues: device files and CUPS queues; Windows' names are no
// Linux link.
#include "FormsRows.h"

using Kind = TEscPosTarget::Kind;

// A refused setting still fills every column: the path is empty, the baud stays 9600, and the kind
// shows whether the prefix was recognised.
void FormsRows()
{
    // For settings whose prefix matches no form here; their rows expect Kind::Tcp.
    const QString forms
        = QStringLiteral("应写作 escpos:tcp://主机、escpos:/dev/设备、escpos:serial:/dev/串口 或 escpos:cups:队列");
    QTest::newRow("serial line") << QStringLiteral("escpos:serial:/dev/ttyUSB0?baud=19200") << int(Kind::Serial)
                                 << QStringLiteral("/dev/ttyUSB0") << 19200 << QString();
    // With no "?baud=" the row expects 9600, even for a device file.
    QTest::newRow("device file") << QStringLiteral("escpos:/dev/usb/lp0") << int(Kind::Device)
                                 << QStringLiteral("/dev/usb/lp0") << 9600 << QString();
    QTest::newRow("CUPS queue") << QStringLiteral("escpos:cups:receipts") << int(Kind::Cups)
                                << QStringLiteral("receipts") << 9600 << QString();
    // "cups:" already makes this Kind::Cups, but a name with a leading "-" is refused, as a
    // command could read "-x" as an option.
    QTest::newRow("queue taken for an option") << QStringLiteral("escpos:cups:-x") << int(Kind::Cups) << QString()
                                               << 9600 << QStringLiteral("CUPS 队列名无效");
    QTest::newRow("a COM port") << QStringLiteral("escpos:COM3?baud=9600") << int(Kind::Tcp) << QString() << 9600
                                << forms;
    // "serial:" fixes the kind before COM3 is refused, so the error names the serial form alone.
    QTest::newRow("a COM port as a serial line")
        << QStringLiteral("escpos:serial:COM3") << int(Kind::Serial) << QString() << 9600
        << QStringLiteral("串口应写作 escpos:serial:/dev/ttyUSB0?baud=9600");
    QTest::newRow("a Windows queue") << QStringLiteral("escpos:winspool:receipts") << int(Kind::Tcp) << QString()
                                     << 9600 << forms;
}
