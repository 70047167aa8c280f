#include "JournalWriter.h"

#include "Clock.h"
#include "HttpPost.h"
#include "MsgBox.h"
#include "ServerClock.h"
#include "UserInfo.h"


const QString JournalWriter::RepeatedOrderText = QStringLiteral("订单号重复，本笔未发送，未扣款，请重新扫码");
const QString JournalWriter::RepeatedRefundText = QStringLiteral("退款单号重复，本笔未发送，未退款，请重试");

bool JournalWriter::Sent(JournalEntry entry, QWidget* parent, TSendGate* release)
{
    QString error;
    bool held = false;
    bool ok = m_journal.isOpen() || m_journal.open(OrderJournal::DefaultPath(), &error);
    if (ok) {
        entry.Operator = GetUserInfoAndParam().UserID;
        entry.MerchantId = GetUserInfoAndParam().MerchantId;
        entry.SentAtMs = Clock::UtcMillis();
        entry.State = QString::fromLatin1(OrderJournal::StateSent);
        ok = m_journal.recordSent(entry, &error, &held);
    }
    if (held) {
        m_refusedOutNo = entry.OutNo;
        if (release)
            release->Refuse();
        return false;
    }
    if (release)
        release->Open();
    // After the request is on its way: the servers' time only ages the row, and a row without it
    // is aged by this machine's clock.
    if (ok) {
        if (const std::optional<qint64> server = ServerClock::Now())
            m_journal.noteServerTime(entry.OutNo, *server);
    }
    if (!ok && !m_failureShown) {
        m_failureShown = true;
        MsgBox::Information(parent, error);
    }
    return true;
}

void JournalWriter::Outcome(const QString& outNo, const char* state)
{
    if (m_journal.isOpen() && outNo != m_refusedOutNo)
        m_journal.updateState(outNo, QString::fromLatin1(state));
}

void JournalWriter::KeepReceipt(const QString& outNo, const TTradeData& receipt)
{
    if (m_journal.isOpen())
        m_journal.keepReceipt(outNo, ReceiptRecord(receipt));
}

// For reading: a journal that cannot be opened knows nothing, and is said at the next record.
bool JournalWriter::Open()
{
    return m_journal.isOpen() || m_journal.open(OrderJournal::DefaultPath());
}

qint64 JournalWriter::RefundedFen(const QString& tradeNo, const QString& tradeOutNo)
{
    return Open() ? m_journal.refundedFen(tradeNo, tradeOutNo) : 0;
}

QList<JournalEntry> JournalWriter::UnknownRefunds(const QString& tradeNo, const QString& tradeOutNo)
{
    return Open() ? m_journal.unknownRefunds(tradeNo, tradeOutNo) : QList<JournalEntry>();
}

QList<TTradeData> JournalWriter::RefundReceipts(const QString& tradeNo, const QString& tradeOutNo)
{
    QList<TTradeData> receipts;
    if (!Open())
        return receipts;
    for (const JournalEntry& row : m_journal.refundReceipts(tradeNo, tradeOutNo)) {
        TTradeData d;
        if (FromReceiptRecord(row.Receipt, d))
            receipts.append(d);
    }
    return receipts;
}

bool JournalWriter::ClosePaid(const QString& outNo)
{
    if (outNo.isEmpty())
        return false;
    if (!Open())
        return false;
    const JournalEntry row = m_journal.entry(outNo);
    if (row.State.isEmpty() || OrderJournal::IsFinal(row.State) || row.Kind != QLatin1String(OrderJournal::KindOrder))
        return false;
    return m_journal.updateState(outNo, QString::fromLatin1(OrderJournal::StatePaid));
}
