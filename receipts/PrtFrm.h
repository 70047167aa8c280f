#pragma once

#include "ReceiptLayout.h"
#include "ReceiptPrinter.h"
#include "TradeData.h"

#include <QObject>
#include <QString>

#include <memory>

// The receipt printer of the terminal: owns the five receipt templates and the values they
// print, lays out each page with our own layout code and hands the pages to one printer back end
// (the printer named by PrinterName in config.ini: a CUPS queue, or an ESC/POS printer when the
// name starts with "escpos:"; or what SetPrinter installed).
// Created once at start-up and never shown.
//
// Results: every entry point returns empty text when its pages were handed to the printer (or
// there was nothing to print), otherwise one sentence that names the receipt and the printer,
// e.g. "打印销售小票失败：找不到打印机 \"XYZ\"". The first failure ends that print. Receipts show no
// message box themselves: the calling window shows a non-empty result with
// MsgBox::Information, and the payment, refund or settlement it belongs to stands as it is.
//
// The entry points do not look at IsPrint: callers print only when IsPrint is "1". Printing
// returns when the pages have been handed over. Pages are drawn on the user-interface thread; an
// ESC/POS printer is written to by a worker thread meanwhile, and the calling thread's event loop
// keeps turning until it is done, so a slow or dead printer never freezes the window. All copies
// of one call form one job, a 60 x 120 mm page per copy.
class TPrtForm : public QObject
{
    Q_OBJECT

public:
    explicit TPrtForm(QObject* parent = nullptr);
    ~TPrtForm() override;

    // Sale receipt of trade; reprint "1" marks every copy "[重打印]". PrnNum copies: 1 merchant;
    // 2 merchant, customer; 3 (and above) merchant, customer, merchant; 0 or less nothing.
    QString PrintSaleReceipt(TTradeData trade, QString reprint);
    // Refund receipt, copies as for the sale receipt.
    QString PrintRefundReceipt(TTradeData trade, QString reprint);
    // Settlement receipt, once when PrnNum is above 0: per-channel amounts in fen and trade counts
    // for 支付宝 (a), 微信 (w), 花呗分期 (h), and the totals (t).
    QString PrintSettlement(qint64 aamt, qint64 anum, qint64 wamt, qint64 wnum, qint64 hamt, qint64 hnum, qint64 tamt,
                            qint64 tnum);

    // Value handlers: a field's text by its name, compared without regard to case; an unknown name
    // gives empty text. frxReport1GetValue serves the sale templates, frxReport3GetValue the
    // refund templates, frxReport5GetValue the settlement template.
    QString frxReport1GetValue(const QString& VarName) const;
    QString frxReport3GetValue(const QString& VarName) const;
    QString frxReport5GetValue(const QString& VarName) const;

    // Replaces the printer back end (tests, benchmarks); null restores the printer named
    // by PrinterName, looked up afresh at each print.
    void SetPrinter(std::unique_ptr<TReceiptPrinter> printer);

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

private:
    QString TradeValue(const QString& VarName, bool refund) const;
    QString PrintCopies(const QString& receiptName, const QList<const TReceiptTemplate*>& pages,
                        const TFieldLookup& lookup);

    std::unique_ptr<TReceiptPrinter> m_printer;
};

// The failure text of a print asked of a window that was given no printer.
extern const QString NoReceiptPrinter;
