#include "DetailRefunds.h"

#include "PrtFrm.h"
#include "ReceiptValues.h"

#include <QPushButton>

TDetailRefunds::TDetailRefunds(QWidget* window, const QPushButton* like)
    : QObject(window)
{
    m_button = new QPushButton(QStringLiteral("补打退款小票"), window);
    m_button->setObjectName(QStringLiteral("RefundReprint"));
    m_button->setAutoDefault(true);
    m_button->setStyleSheet(like->styleSheet());
    m_button->setGeometry(like->geometry());
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, &TDetailRefunds::Clicked);
}

void TDetailRefunds::SetPrinter(TPrtForm* printer)
{
    if (m_printer)
        disconnect(m_printer, nullptr, this, nullptr);
    m_printer = printer;
    if (printer) {
        connect(printer, &TPrtForm::PrintFinished, this, [this](quint64 id) {
            if (id == m_job) {
                m_job = 0;
                m_button->setEnabled(true);
            }
        });
    }
}

void TDetailRefunds::Read(const TTradeData& trade)
{
    m_trade = trade;
    const QList<JournalEntry> unknown = m_journal.UnknownRefunds(trade.RefundTradeNo, trade.OutTradeNo);
    m_unknown = int(unknown.size());
    m_unknownFen = 0;
    for (const JournalEntry& row : unknown)
        m_unknownFen += row.AmountFen;
    m_button->setVisible(!m_journal.RefundReceipts(trade.RefundTradeNo, trade.OutTradeNo).isEmpty());
    // Another trade's reprint may still wait in the queue; this trade's own is not.
    m_job = 0;
    m_button->setEnabled(true);
}

QString TDetailRefunds::UnknownText() const
{
    return m_unknown > 0 ? UnknownText(m_unknownFen, m_unknown) : QString();
}

QString TDetailRefunds::UnknownText(qint64 fen, int count)
{
    const QString how = count > 1 ? QStringLiteral("有%1笔").arg(count) : QStringLiteral("有一笔");
    return how + QStringLiteral("退款结果未知：%1元，请先对帐").arg(FenToYuanText(fen));
}

void TDetailRefunds::Reprint(TPrtForm* printer)
{
    quint64 last = 0;
    for (const TTradeData& receipt : m_journal.RefundReceipts(m_trade.RefundTradeNo, m_trade.OutTradeNo)) {
        if (const quint64 id = printer->PrintRefundReceipt(receipt, QStringLiteral("1")))
            last = id;
    }
    m_job = last;
    if (last != 0)
        m_button->setEnabled(false);
}
