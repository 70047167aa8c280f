#pragma once

#include "OrderJournal.h"
#include "RecoveryRules.h"
#include "TradeData.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// Settles, after a login, every order and refund the journal still holds without a final state:
// left open by a crash, a kill, a power cut or a gateway that never answered. Each row is asked
// about on a worker, so the cashier can take payments meanwhile: an order by its out_trade_no,
// with the same query loop as a payment's settling (every PayQueryInterval seconds until
// PayQueryTimeout), a refund by the refunded trade's number, whose state tells whether it took.
// Rows of every operator are settled: the money is the till's, whoever sent it; rows of another
// merchant are left for that merchant's login (a row of an older journal, which names no
// merchant, by the merchant part of its number). A row whose outcome is learnt becomes "settled"
// and takes its final state only once the cashier has seen its line (Reported), so an outcome
// learnt just before the till closes is told at the next login. Final rows older than 30 days are
// pruned first.
//
// "Not taken" needs time: a gateway may register an order or apply a refund late, so within
// NeverArrivedAfterMs of sending, a trade the gateway does not know (or a refunded trade still
// as it was) leaves the row open. Rows still open a week after they were sent are referred to
// the list once and closed. Ages are the servers' where the row and the reply tell their time
// (OrderJournal::AgeMs), so a till clock set wrong does not shorten or stretch them.
//
// When every row is done, Finished gives one line per recovered row for the cashier; no line
// when nothing was open. A paid order, or a refund found taken, comes with its receipt, which
// never printed; the row keeps it too, so a till that stops before the cashier was told offers
// it again at the next login. A row that another window closed meanwhile (对帐) is not told.
struct TRecoveredLine
{
    QString OutNo;
    QString Text;
    bool Settled = false; // the row takes its final state once the cashier has seen the line
    bool Reprint = false; // a receipt that never printed; Trade holds it
    bool Refund = false; // Trade is a refund receipt, not a sale receipt
    bool Recent = false; // an order sent less than NeverArrivedAfterMs before the recovery began
    bool NoMoneyTaken = false; // the outcome says no money moved (failed, closed, never arrived)
    TTradeData Trade;
};

class JournalRecovery : public QObject
{
    Q_OBJECT
public:
    explicit JournalRecovery(QObject* parent = nullptr);
    ~JournalRecovery() override;

    // Opens the journal at path and starts asking about its open rows. Finished comes later (at
    // once, through the event loop, when nothing was open or the journal cannot be read).
    void Start(const QString& path, const QString& merchantId);
    // The cashier has seen these lines: their settled rows take their final states.
    void Reported(const QList<TRecoveredLine>& lines);
    // The lines still to be told: those whose settled row another window has closed since (a
    // reconciliation that found the order paid, and printed its receipt) are left out.
    QList<TRecoveredLine> StillToTell(const QList<TRecoveredLine>& lines) const;
    bool Running() const { return m_running; }
    // True while an order row younger than NeverArrivedAfterMs is still being asked about: its
    // customer may still stand at the counter.
    bool HoldsRecentOrders() const;

    // Since sending, how long a trade the gateway does not know (or a refund not applied yet) may
    // still be on its way; and after how long a row that never settles is referred to the list.
    static constexpr qint64 NeverArrivedAfterMs = RecoveryRules::NeverArrivedAfterMs;
    static constexpr qint64 ReferAfterMs = RecoveryRules::ReferAfterMs;

signals:
    // Every row is done: the lines not told by RecentOrdersSettled.
    void Finished(const QList<TRecoveredLine>& lines);
    // The recent order rows (HoldsRecentOrders) are all done, while other rows may still be asked
    // about: their lines, which Finished then leaves out (none when Finished came first, with them).
    void RecentOrdersSettled(const QList<TRecoveredLine>& lines);

private:
    struct Row;
    void Launch(Row& row);
    void LaunchMore();
    void SendQuery(Row& row);
    void Apply(Row& row, const QByteArray& reply);
    void Settle(Row& row, const QString& state, const QString& line);
    void LeaveOpen(Row& row, const QString& line);
    void ForgetIfClosed(Row& row);
    void Done(Row& row);
    bool AllDone() const;
    void FinishIfDone();
    static bool Recent(const Row& row);

    OrderJournal m_journal;
    QString m_path;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_next = 0; // the next row to start
    int m_active = 0; // rows being asked about
    bool m_running = false;
    bool m_recentOpen = false; // recent order rows were open at the start, and not all are done
};
