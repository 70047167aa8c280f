#pragma once

#include "PrintQueue.h"
#include "ReceiptLayout.h"
#include "ReceiptPrinter.h"
#include "TradeData.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// The receipt printer of the terminal: owns the five receipt templates and the values they
// print, lays out each page with our own layout code and hands the pages to one printer back end
// (the printer named by PrinterName in config.ini: a CUPS queue, or an ESC/POS printer when the
// name starts with "escpos:"; or what SetPrinter installed).
// Created once at start-up and never shown.
//
// Printing is a queue: an entry point takes the values it prints at once, queues one job (all
// copies of the call, a 60 x 120 mm page per copy) and returns its number; one worker thread
// draws and sends the jobs one after another, so a slow or dead printer never holds up the
// window. The outcome comes back on this object's thread: PrintFinished for every job, and
// PrintFailed, with a sentence that names the receipt and its order, for a job that did not
// print ("订单 2026121412345 的销售小票未打印：打印机缺纸"). A success says nothing. The payment,
// refund or settlement the receipt belongs to stands as it is; Reprint queues a failed job again.
//
// The entry points do not look at IsPrint: callers print only when IsPrint is "1". Nothing is
// queued once the program is quitting (Quitting()).
class TPrtForm : public QObject
{
    Q_OBJECT

public:
    explicit TPrtForm(QObject* parent = nullptr);
    ~TPrtForm() override;

    // Each entry point returns the number of the job it queued, 0 when there is nothing to print
    // or the program is quitting.
    // Sale receipt of trade; reprint "1" marks every copy "[重打印]". PrnNum copies: 1 merchant;
    // 2 merchant, customer; 3 (and above) merchant, customer, merchant; 0 or less nothing.
    quint64 PrintSaleReceipt(TTradeData trade, QString reprint);
    // Refund receipt, copies as for the sale receipt.
    quint64 PrintRefundReceipt(TTradeData trade, QString reprint);
    // Settlement receipt, once when PrnNum is above 0: per-channel amounts in fen and trade counts
    // for 支付宝 (a), 微信 (w), 花呗分期 (h), and the totals (t); period names the days they cover
    // ("今日 2026-11-30", "2026-11-01 至 2026-11-30").
    quint64 PrintSettlement(qint64 aamt, qint64 anum, qint64 wamt, qint64 wnum, qint64 hamt, qint64 hnum, qint64 tamt,
                            qint64 tnum, const QString& period = {});
    // Queues job again, with the same pages and values, under a new number (0 when quitting).
    quint64 Reprint(const TPrintJob& job);

    // Whether job `id` is queued or printing (its PrintFinished has not come yet).
    bool Pending(quint64 id) const;

    // For closing: takes no more jobs, waits at most waitMs for the job being printed (a
    // blocking wait, no event loop), ends the queue and returns what did not print, one
    // TPrintJob::Describe() each, among the jobs whose outcome has not been reported yet. No
    // signal comes after it.
    QStringList Shutdown(int waitMs);

    // Value handlers: a field's text by its name, compared without regard to case; an unknown name
    // gives empty text. frxReport1GetValue serves the sale templates, frxReport3GetValue the
    // refund templates, frxReport5GetValue the settlement template.
    QString frxReport1GetValue(const QString& VarName) const;
    QString frxReport3GetValue(const QString& VarName) const;
    QString frxReport5GetValue(const QString& VarName) const;

    // Replaces the printer back end (tests, benchmarks); null restores the printer named
    // by PrinterName, looked up afresh at each print.
    void SetPrinter(std::unique_ptr<TReceiptPrinter> printer);

signals:
    // Every queued job ends with this: error is empty when the printer took the job, otherwise
    // the back end's reason.
    void PrintFinished(quint64 id, const QString& error);
    // A job that did not print; message is job.FailureText(reason). Comes before PrintFinished.
    void PrintFailed(const TPrintJob& job, const QString& message);

public:
    const TReceiptTemplate frxReport1; // sale receipt, merchant copy ("消费存根")
    const TReceiptTemplate frxReport2; // sale receipt, customer copy ("持卡人存根")
    const TReceiptTemplate frxReport3; // refund receipt, merchant copy ("退款存根")
    const TReceiptTemplate frxReport4; // refund receipt, customer copy ("持卡人存根")
    const TReceiptTemplate frxReport5; // settlement receipt ("结算存根")

    TTradeData TradeData; // the trade being printed; Reprint holds the reprint flag
    qint64 aamt = 0, anum = 0; // 支付宝: fen, trades
    qint64 wamt = 0, wnum = 0; // 微信支付: fen, trades
    qint64 hamt = 0, hnum = 0; // 花呗分期: fen, trades
    qint64 tamt = 0, tnum = 0; // totals: fen, trades
    QString Period; // the days the settlement covers

private:
    QString TradeValue(const QString& VarName, bool refund) const;
    quint64 Queue(const QString& receiptName, const QString& orderNo, const QList<const TReceiptTemplate*>& pages,
                  const TFieldLookup& lookup);
    quint64 Enqueue(TPrintJob job);
    void Finish(const TPrintJob& job, const QString& error);

    std::shared_ptr<TReceiptPrinter> m_printer;
    quint64 m_lastId = 0;
    QSet<quint64> m_pending;
    bool m_shutDown = false;
    std::unique_ptr<TPrintQueue> m_queue;
};

// The failure text of a print asked of a window that was given no printer.
extern const QString NoReceiptPrinter;
