// The detail window and the refunds this till's order journal knows of the trade shown: a refund
// whose outcome was lost holds back a new one until it is settled, and the receipts of the refunds
// taken can be printed again.
#include "DetailFrm.h"
#include "PrtFrm.h"
#include "ReceiptValues.h"

#include <QLabel>
#include <QPushButton>

const QString TRefundInfoForm::CheckingRefundCaption = QStringLiteral("正在确认退款...");

namespace {

const QString RefundCaption = QStringLiteral("申请退款");

} // namespace

QString TRefundInfoForm::UnknownRefundText(qint64 fen, int count)
{
    const QString how = count > 1 ? QStringLiteral("有%1笔").arg(count) : QStringLiteral("有一笔");
    return how + QStringLiteral("退款结果未知：%1元，请先对帐").arg(FenToYuanText(fen));
}

void TRefundInfoForm::BuildRefundReprint()
{
    RefundReprint = new QPushButton(QStringLiteral("补打退款小票"), this);
    RefundReprint->setObjectName(QStringLiteral("RefundReprint"));
    RefundReprint->setAutoDefault(true);
    RefundReprint->setStyleSheet(CnButton1->styleSheet());
    RefundReprint->setGeometry(CnButton1->geometry());
    RefundReprint->hide();
    connect(RefundReprint, &QPushButton::clicked, this, &TRefundInfoForm::RefundReprintClick);
}

void TRefundInfoForm::ShowJournalRefunds()
{
    qint64 unknownFen = 0;
    const QList<JournalEntry> unknown = m_journal.UnknownRefunds(TradeData.RefundTradeNo, TradeData.OutTradeNo);
    for (const JournalEntry& row : unknown)
        unknownFen += row.AmountFen;
    m_unknownRefunds = int(unknown.size());
    // What is left to refund is not known while a refund's outcome is not: this note stands in
    // for the amounts.
    if (m_unknownRefunds > 0)
        RefundNote->setText(UnknownRefundText(unknownFen, m_unknownRefunds));
    RefundNote->setStyleSheet(m_unknownRefunds > 0 ? QStringLiteral("color: #c62828;") : QString());
    CnButton2->setText(m_checkingRefund ? CheckingRefundCaption : RefundCaption);
    CnButton2->setEnabled(!m_checkingRefund);

    RefundReprint->setVisible(!m_journal.RefundReceipts(TradeData.RefundTradeNo, TradeData.OutTradeNo).isEmpty());
    m_refundReprintJob = 0;
    RefundReprint->setEnabled(true);
}

void TRefundInfoForm::PlaceButtons()
{
    QList<QPushButton*> shown;
    for (QPushButton* b : {CnButton1, RefundReprint, CnButton7, CnButton2}) {
        if (!b->isHidden())
            shown.append(b);
    }
    const int y = CnButton1->y();
    const int h = CnButton1->height();
    if (shown.size() == 1) {
        shown.first()->setGeometry((width() - 130) / 2, y, 130, h);
    } else if (shown.size() == 2) {
        shown.first()->setGeometry(60, y, 130, h);
        shown.last()->setGeometry(width() - 60 - 130, y, 130, h);
    } else if (!shown.isEmpty()) {
        // Three or more share the width evenly.
        const int n = int(shown.size());
        const int w = 120;
        const int gap = (width() - n * w) / (n + 1);
        for (int i = 0; i < n; ++i)
            shown[i]->setGeometry(gap + i * (w + gap), y, w, h);
    }
}

void TRefundInfoForm::RefundCheckDone(const TTradeData& trade, bool openRefund)
{
    if (!m_checkingRefund)
        return;
    m_checkingRefund = false;
    unsetCursor();
    CnButton2->setEnabled(true);
    CnButton2->setText(RefundCaption);
    // The answer is about the trade asked for; another one shown since keeps its own.
    if (!isVisible() || trade.OutTradeNo != TradeData.OutTradeNo)
        return;
    TradeData = trade;
    FormShow();
    if (openRefund && m_unknownRefunds == 0 && DetailButtonsFor(TradeData.State).Refund)
        CnButton2Click();
}

void TRefundInfoForm::RefundReprintClick()
{
    if (!ReprintPrinter())
        return;
    quint64 last = 0;
    for (const TTradeData& receipt : m_journal.RefundReceipts(TradeData.RefundTradeNo, TradeData.OutTradeNo)) {
        if (const quint64 id = m_printer->PrintRefundReceipt(receipt, QStringLiteral("1")))
            last = id;
    }
    // The button rests while its jobs are queued, so a second press adds nothing.
    m_refundReprintJob = last;
    if (last != 0)
        RefundReprint->setEnabled(false);
}
