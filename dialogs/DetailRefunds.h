#pragma once

#include "JournalWriter.h"
#include "TradeData.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QPushButton;
class QWidget;
class TPrtForm;

// What this till's order journal knows of the refunds of the trade the detail window shows: those
// whose outcome is not known, which hold back a new refund (the remarks say so), and the receipts
// of those taken, which its button "补打退款小票" prints again, marked "[重打印]".
class TDetailRefunds : public QObject
{
    Q_OBJECT
public:
    // The button goes into window, styled like `like`; hidden until a trade has receipts.
    TDetailRefunds(QWidget* window, const QPushButton* like);

    QPushButton* Button() const { return m_button; }
    // The printer whose jobs the button waits for.
    void SetPrinter(TPrtForm* printer);

    // Reads what the journal holds of trade (by its RefundTradeNo and OutTradeNo).
    void Read(const TTradeData& trade);
    int Unknown() const { return m_unknown; }
    // "有一笔退款结果未知：4.00元，请先对帐" for the refunds not known; empty when there are none.
    QString UnknownText() const;
    static QString UnknownText(qint64 fen, int count);

    // Queues the refund receipts of the trade read last on printer; the button rests until the
    // last of them has printed, so a second press adds nothing.
    void Reprint(TPrtForm* printer);

signals:
    void Clicked();

private:
    QPushButton* m_button = nullptr;
    QPointer<TPrtForm> m_printer;
    JournalWriter m_journal;
    TTradeData m_trade;
    int m_unknown = 0;
    qint64 m_unknownFen = 0;
    quint64 m_job = 0; // the reprint waiting, 0 when none
};
