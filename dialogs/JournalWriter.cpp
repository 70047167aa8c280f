#include "JournalWriter.h"

#include "HttpPost.h"
#include "MsgBox.h"
#include "UserInfo.h"

#include <QDateTime>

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
        entry.SentAtMs = QDateTime::currentMSecsSinceEpoch();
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

qint64 JournalWriter::RefundedFen(const QString& tradeNo, const QString& tradeOutNo)
{
    // Read only: a journal that cannot be opened knows no refunds, and is said at the next record.
    if (!m_journal.isOpen() && !m_journal.open(OrderJournal::DefaultPath()))
        return 0;
    return m_journal.refundedFen(tradeNo, tradeOutNo);
}

bool JournalWriter::ClosePaid(const QString& outNo)
{
    if (outNo.isEmpty())
        return false;
    if (!m_journal.isOpen() && !m_journal.open(OrderJournal::DefaultPath()))
        return false;
    const JournalEntry row = m_journal.entry(outNo);
    // Refund rows and rows already in a final state are left untouched.
    if (row.State.isEmpty() || OrderJournal::IsFinal(row.State) || row.Kind != QLatin1String(OrderJournal::KindOrder))
        return false;
    return m_journal.updateState(outNo, QString::fromLatin1(OrderJournal::StatePaid));
}
