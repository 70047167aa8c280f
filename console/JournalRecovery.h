#pragma once

#include "OrderJournal.h"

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
// Rows of every operator are settled: the money is the till's, whoever sent it. Each row is
// updated as its outcome comes; final rows older than 30 days are pruned first.
//
// When every row is done, Finished gives one line per recovered row for the cashier; no line
// when nothing was open. Paid orders are not printed again: the list can reprint them.
class JournalRecovery : public QObject
{
    Q_OBJECT
public:
    explicit JournalRecovery(QObject* parent = nullptr);
    ~JournalRecovery() override;

    // Opens the journal at path and starts asking about its open rows. Finished comes later (at
    // once, through the event loop, when nothing was open or the journal cannot be read).
    void Start(const QString& path);
    bool Running() const { return m_running; }

    // The outcome texts of the lines.
    static QString OrderLine(const JournalEntry& row, const QString& outcome);
    static QString RefundLine(const JournalEntry& row, const QString& outcome);

signals:
    void Finished(const QStringList& lines);

private:
    struct Row;
    void Launch(Row& row);
    void SendQuery(Row& row);
    void Apply(Row& row, const QByteArray& reply);
    void Settle(Row& row, const QString& state, const QString& line);
    void FinishIfDone();

    OrderJournal m_journal;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_next = 0; // the next row to start
    int m_active = 0; // rows being asked about
    bool m_running = false;
};
