// One whole cashier session in a process of its own, so a test can read everything it printed:
// the logon window with "remember password" ticked, then one payment scanned into the main
// window, then exit. Usage: safety_session CONFIG.INI USER PASSWORD CODE
// Prints "paid" when the result window came up, and exits 0; anything else exits 1.
#include "Clock.h"
#include "ErrMsgFrm.h"
#include "HttpPost.h"
#include "LogonFrm.h"
#include "MainForm2.h"
#include "MsgBox.h"
#include "PaymentPanel.h"
#include "Startup.h"
#include "TradeThread.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: safety_session CONFIG.INI USER PASSWORD CODE\n");
        return 2;
    }
    ResetUserInfoAndParam(QString::fromLocal8Bit(argv[1]));
    InitHttpTransport();
    MsgBox::SetAutoAnswer(true, MsgBox::Answer::Ok);

    int status = 1;
    {
        QString failure;
        const std::unique_ptr<TTerminal> terminal = StartTerminal(&failure);
        if (!terminal) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        TMainForm* main = terminal->MainForm.get();
        TLogonForm* logon = terminal->LogonForm.get();
        TErrMsgForm* result = terminal->ErrMsgForm.get();
        main->Timer1->stop(); // the logon is shown at once, without the splash
        logon->show();
        logon->CheckBox1->setChecked(true);
        logon->ID->setText(QString::fromLocal8Bit(argv[2]));
        logon->Password->setText(QString::fromLocal8Bit(argv[3]));
        QTest::keyClick(logon->Password, Qt::Key_Return);
        if (WaitFor([&] { return main->isVisible(); })) {
            PaymentPanel* pay = main->Payment();
            qint64 tick = 1000;
            for (const char c : {'1', '2', '3', '4'}) {
                Clock::SetFixedMonotonic(tick += 60); // a person's pace: slower than the scan gap
                QTest::keyClick(pay->Edit1, c);
            }
            QTest::keyClick(pay->Edit1, Qt::Key_Return);
            QTest::keyClicks(pay->Edit4, QString::fromLocal8Bit(argv[4]));
            QTest::keyClick(pay->Edit4, Qt::Key_Return);
            if (WaitFor([&] { return result->isVisible(); })) {
                std::printf("paid\n");
                status = 0;
            }
        }
        WaitFor([] { return TTradeProcess::Outstanding() == 0; });
        main->SkipExitPrompt = true;
        main->close();
    }
    TTradeProcess::ShutdownAll();
    std::fflush(stdout);
    return status;
}
