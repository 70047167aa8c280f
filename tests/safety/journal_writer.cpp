// Records orders in the journal as fast as it can, until killed, updating every other one to
// paid. Prints each order number once its record has returned, so the test knows which orders a
// kill must not lose.
#include "OrderJournal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: safety_journal_writer JOURNAL PREFIX\n");
        return 2;
    }
    OrderJournal journal;
    QString error;
    if (!journal.open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    for (qint64 i = 0;; ++i) {
        JournalEntry e;
        e.Kind = QLatin1String(OrderJournal::KindOrder);
        e.OutNo = prefix + QString::number(i);
        e.AmountFen = i + 1;
        e.MaskedCode = QStringLiteral("280000000000000001");
        e.SentAtMs = i;
        if (!journal.recordSent(e, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(e.OutNo));
        std::fflush(stdout);
        if (i % 2 == 0 && !journal.updateState(e.OutNo, QLatin1String(OrderJournal::StatePaid), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
}
