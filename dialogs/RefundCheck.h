#pragma once

#include "OrderJournal.h"
#include "TradeData.h"

#include <QList>
#include <QObject>
#include <QPointer>

class TPrtForm;
class TRefundInfoForm;

// Settles, before a new refund of the trade the detail window shows, the refunds of it whose
// outcome the order journal does not know (the gateway took one, its answer was lost): one query
// of the trade on a worker, read as the recovery reads it (RecoveryRules::RefundVerdict). A
// refund found taken or not taken takes its final state and is told in a box, a taken one with
// 补打小票 for its receipt; then the refund dialog opens with what is left. One the trade's state
// cannot tell apart (a part of a trade refunded in part before) is the cashier's to confirm with
// the customer. While any stays unknown, no new refund is made.
class RefundCheck : public QObject
{
    Q_OBJECT
public:
    // Listens to detail's RefundCheckRequested; receipts go to printer. A child of detail.
    RefundCheck(TRefundInfoForm* detail, TPrtForm* printer);

    // The refusal said while a refund stays unknown, and what follows it when asking later may tell.
    static const QString StillUnknownText; // "退款结果确认之前不能再次退款"
    static const QString TryLaterText; // "，请稍后再试"

protected:
    bool event(QEvent* e) override;

private:
    void Start();
    void Reply(const QByteArray& reply);
    void End(bool openRefund);

    QPointer<TRefundInfoForm> m_detail;
    QPointer<TPrtForm> m_printer;
    TTradeData m_trade; // the trade asked about, as the detail showed it
    QList<JournalEntry> m_rows; // its refunds not known
    bool m_asking = false;
};
