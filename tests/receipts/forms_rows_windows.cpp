// The settings of Windows' ports and queues: COM ports (also without "serial:") and the spooler's
// printers; Linux's device files and CUPS queues are no Windows link.
#include "FormsRows.h"

using Kind = TEscPosTarget::Kind;

// Refused settings expect an empty path and 9600 baud. The kind is Tcp when no prefix matched, and
// otherwise the one the prefix chose.
void FormsRows()
{
    const QString forms = QStringLiteral("应写作 escpos:tcp://主机、escpos:COM3?baud=9600 或 escpos:winspool:打印机名");
    // For a setting that has "serial:" but no COM port after it.
    const QString serial = QStringLiteral("串口应写作 escpos:serial:COM3?baud=9600");
    QTest::newRow("COM port") << QStringLiteral("escpos:COM3?baud=19200") << int(Kind::Serial) << QStringLiteral("COM3")
                              << 19200 << QString();
    QTest::newRow("COM port, default speed")
        << QStringLiteral("escpos:COM3") << int(Kind::Serial) << QStringLiteral("COM3") << 9600 << QString();
    // The name is kept as typed: "com12" does not become "COM12".
    QTest::newRow("COM port past 9, as a serial line")
        << QStringLiteral("escpos:serial:com12?baud=115200") << int(Kind::Serial) << QStringLiteral("com12") << 115200
        << QString();
    // Unescaped, the path is \\.\COM10, the form Windows needs to open ports above COM9; it comes
    // through unchanged.
    QTest::newRow("COM port by its device path") << QStringLiteral("escpos:serial:\\\\.\\COM10") << int(Kind::Serial)
                                                 << QStringLiteral("\\\\.\\COM10") << 9600 << QString();
    // COM3 is recognised, so the kind is Serial, but the bad speed voids the whole setting: the
    // path is emptied and the baud reads 9600, not 12345.
    QTest::newRow("COM port at a speed no port runs") << QStringLiteral("escpos:COM3?baud=12345") << int(Kind::Serial)
                                                      << QString() << 9600 << QStringLiteral("波特率 12345 无效");
    // Spooler printers share Kind::Cups with CUPS queues. All that follows "winspool:" is the
    // name, space included.
    QTest::newRow("spooler queue with a space") << QStringLiteral("escpos:winspool:收银 打印机") << int(Kind::Cups)
                                                << QStringLiteral("收银 打印机") << 9600 << QString();
    QTest::newRow("shared printer") << QStringLiteral("escpos:winspool:\\\\server\\receipts") << int(Kind::Cups)
                                    << QStringLiteral("\\\\server\\receipts") << 9600 << QString();
    // The prefix alone gives Kind::Cups, so an empty name gets the printer name error instead of
    // the list of forms.
    QTest::newRow("no queue name") << QStringLiteral("escpos:winspool:") << int(Kind::Cups) << QString() << 9600
                                   << QStringLiteral("Windows 打印机名无效");
    // Windows numbers COM ports from 1, so COM0 counts as an unknown form, not as a bad serial
    // port.
    QTest::newRow("COM0") << QStringLiteral("escpos:COM0") << int(Kind::Tcp) << QString() << 9600 << forms;
    QTest::newRow("a Linux serial line") << QStringLiteral("escpos:serial:/dev/ttyUSB0") << int(Kind::Serial)
                                         << QString() << 9600 << serial;
    QTest::newRow("a Linux device file") << QStringLiteral("escpos:/dev/usb/lp0") << int(Kind::Tcp) << QString() << 9600
                                         << forms;
    QTest::newRow("a CUPS queue") << QStringLiteral("escpos:cups:receipts") << int(Kind::Tcp) << QString() << 9600
                                  << forms;
}
