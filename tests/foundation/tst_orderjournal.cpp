// The order journal: what it keeps of each request, which rows count as open, pruning, masking of
// payment codes, owner-only files, a journal that cannot be opened or written, a number it holds
// already, and the record made durable before the request may leave.
#include "HttpPost.h"
#include "JournalWriter.h"
#include "MsgBox.h"
#include "OrderJournal.h"
#include "UserInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Builds a payment entry with a fixed amount and operator, so a test passes just what it varies.
// State is left as JournalEntry makes it; a row recorded from this entry is expected to read back
// as "sent" until updateState or settle changes it.
JournalEntry Order(const QString& outNo, qint64 sentAtMs, const QString& code = QStringLiteral("280000000000000001"))
{
    JournalEntry e;
    e.Kind = QLatin1String(OrderJournal::KindOrder);
    e.OutNo = outNo;
    e.AmountFen = 1234;
    e.Operator = QStringLiteral("0001");
    // The field takes the code whole in spite of its name: masking is the journal's work while it
    // records, and the tests read 280000********0001 back for the default code. Masking it here
    // would leave that step untested.
    e.MaskedCode = code;
    e.SentAtMs = sentAtMs;
    return e;
}

// Milliseconds in a day, 86400000. The LL makes products 64-bit: 100 * Day is 8640000000, which a
// 32-bit int cannot hold.
constexpr qint64 Day = 24LL * 3600 * 1000;

// A pass-through VFS, installed as the default while it lives, that counts xSync calls on WAL
// files: a commit that reaches the disk syncs the WAL, one made with synchronous=NORMAL does not.
class WalSyncCounter
{
public:
    // Copies the default VFS and changes the name, the file size and xOpen, then registers the
    // copy as the default. Connections opened from then on without naming a VFS go through Open
    // below; those already open keep the VFS they started with.
    WalSyncCounter()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real; // the real VFS's other methods serve as they are
        m_vfs.zName = "walsynccounter";
        // SQLite allocates szOsFile bytes for a file handle and hands them to xOpen. The sum
        // leaves room for File and, straight after it, the real VFS's own handle; with less, the
        // real xOpen would write past the block.
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &Open;
        // The copy brought along the real VFS's link in SQLite's list. It is cleared here, and
        // registering sets the link that belongs to this entry.
        m_vfs.pNext = nullptr;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~WalSyncCounter()
    {
        // Registering a VFS that is already registered is allowed and makes it the default again.
        // It comes before the unregistering, so the choice of default does not fall to whatever is
        // left first in the list. Connections opened through m_vfs must be closed by now, since
        // SQLite still uses its address for them.
        sqlite3_vfs_register(s_real, 1);
        sqlite3_vfs_unregister(&m_vfs);
    }
    // SQLite's list holds the address of m_vfs inside this object. A copy would have another
    // address, and its destructor would unregister an entry that was not registered.
    WalSyncCounter(const WalSyncCounter&) = delete;
    WalSyncCounter& operator=(const WalSyncCounter&) = delete;

    // Static because the I/O methods are plain C function pointers and receive no counter object;
    // atomic because a sync runs on whichever thread commits. It is not reset by the constructor,
    // so a test sets it to 0 where its count begins.
    static inline std::atomic<int> syncs {0};

private:
    // What SQLite sees as its sqlite3_file. The base must stay the first member, because the
    // methods receive a pointer to it and cast that back to File.
    struct File
    {
        sqlite3_file base;
        sqlite3_file* real; // the real VFS's file, in the same allocation right after this
        bool wal;
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    // Lays File over the start of the block SQLite allocated, places the real handle behind it and
    // lets the real VFS open that one. Whether this is a WAL file is noted here from the flags,
    // since the later xSync call does not say what kind of file it syncs.
    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        File* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->wal = (flags & SQLITE_OPEN_WAL) != 0;
        // SQLite calls xClose after xOpen, even a failed one, when pMethods is not null. So it
        // starts as null and is set below just when the real VFS has set its own, which keeps
        // opens and closes paired in the real VFS too.
        file->base.pMethods = nullptr;
        const int rc = s_real->xOpen(s_real, name, file->real, flags, outFlags);
        if (file->real->pMethods) {
            // One static table serves all the files, since what differs between them lies in File.
            // SQLite keeps the pointer for as long as a file is open, so the table cannot be a
            // local variable.
            s_methods = Methods(file->real->pMethods->iVersion);
            file->base.pMethods = &s_methods;
        }
        return rc;
    }

    // Fills a method table in which each entry unwraps the handle with Real and calls the same
    // method there. The lambdas capture nothing, which is what lets them convert to C function
    // pointers.
    static sqlite3_io_methods Methods(int version)
    {
        sqlite3_io_methods m {};
        // The version tells SQLite which entries it may call: the xShm methods need 2, xFetch and
        // xUnfetch need 3. It must not exceed the real file's version, whose later entries may not
        // exist, nor 3, the last version filled in here. A real version of 2 thus stays 2, and
        // xFetch is not called.
        m.iVersion = std::min(version, 3);
        m.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
        m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return Real(f)->pMethods->xRead(Real(f), b, n, o);
        };
        m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return Real(f)->pMethods->xWrite(Real(f), b, n, o);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); };
        // Counts the call and still passes it on, so durability is the same as without the
        // counter. Syncs of the database file itself, as a checkpoint makes them, are not counted.
        m.xSync = [](sqlite3_file* f, int flags) {
            if (reinterpret_cast<File*>(f)->wal)
                ++syncs;
            return Real(f)->pMethods->xSync(Real(f), flags);
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return Real(f)->pMethods->xFileSize(Real(f), n); };
        m.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
        m.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
        m.xCheckReservedLock
            = [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); };
        m.xFileControl
            = [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); };
        m.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
            return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, p);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            return Real(f)->pMethods->xFetch(Real(f), o, n, p);
        };
        m.xUnfetch
            = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); };
        return m;
    }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_io_methods s_methods {};
    sqlite3_vfs m_vfs {};
};

} // namespace

// Tests the journal on real SQLite files. The slots that need a file make their own temporary
// folder, so no rows pass from one slot to another, and Qt Test runs them in the order declared
// here.
class TestOrderJournal : public QObject
{
    Q_OBJECT
private slots:
    void keepsWhatRecoveryNeeds();
    void openRowsAndPruning();
    void maskCode_data();
    void maskCode();
    void filesAreOwnerOnly();
    void unusableJournal_data();
    void unusableJournal();
    void olderJournalUpgrades();
    void settledUntilReported();
    void refundsTakenOfATrade();
    void heldNumberIsRefused();
    void gateShutWhileTheRecordWaits();
    void recordSyncsTheWal();
};

// A row comes back as written, with the code masked, and reopening the file finds it again.
void TestOrderJournal::keepsWhatRecoveryNeeds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.db"));
    {
        OrderJournal journal;
        QString error;
        QVERIFY2(journal.open(path, &error), qPrintable(error));
        JournalEntry refund;
        refund.Kind = QLatin1String(OrderJournal::KindRefund);
        refund.OutNo = QStringLiteral("R2026121300001");
        refund.TradeNo = QStringLiteral("202612130000000000000001");
        // The largest qint64, 2^63 - 1. An amount that went through a double on its way to the
        // file or back would come out as 9223372036854775808, and one cut to 32 bits would be
        // further off.
        refund.AmountFen = 9223372036854775807LL;
        refund.Operator = QStringLiteral("店长");
        refund.SentAtMs = 5;
        refund.TradeOutNo = QStringLiteral("20261213093000123456");
        refund.TradeState = QStringLiteral("4");
        refund.WholeRemainder = true;
        QVERIFY(journal.recordSent(Order(QStringLiteral("O1"), 7)));
        QVERIFY(journal.recordSent(refund));
        QVERIFY(journal.updateState(QStringLiteral("O1"), QLatin1String(OrderJournal::StatePending)));
        // An SQL UPDATE that matches no row is still a success to SQLite, so the journal has to
        // notice that nothing changed and report it as a failure with a message.
        QVERIFY(!journal.updateState(QStringLiteral("nobody"), QLatin1String(OrderJournal::StatePaid), &error));
        QVERIFY(!error.isEmpty());
    }
    // A second object on the same path, made after the first one is gone, so the values checked
    // below can have come from the file alone.
    OrderJournal again;
    QVERIFY(again.open(path));
    const JournalEntry o = again.entry(QStringLiteral("O1"));
    QCOMPARE(o.Kind, QStringLiteral("order"));
    QCOMPARE(o.AmountFen, 1234);
    QCOMPARE(o.Operator, QStringLiteral("0001"));
    QCOMPARE(o.MaskedCode, QStringLiteral("280000********0001"));
    QCOMPARE(o.SentAtMs, 7);
    QCOMPARE(o.State, QStringLiteral("pending"));
    const JournalEntry r = again.entry(QStringLiteral("R2026121300001"));
    QCOMPARE(r.TradeNo, QStringLiteral("202612130000000000000001"));
    QCOMPARE(r.AmountFen, 9223372036854775807LL);
    QCOMPARE(r.Operator, QStringLiteral("店长"));
    QCOMPARE(r.State, QStringLiteral("sent"));
    QCOMPARE(r.TradeOutNo, QStringLiteral("20261213093000123456"));
    QCOMPARE(r.TradeState, QStringLiteral("4"));
    QVERIFY(r.WholeRemainder);
    QVERIFY(!o.WholeRemainder);
    // An unknown number gives an entry with an empty State, not an error. Later tests rely on this
    // to tell that a row is gone.
    QVERIFY(again.entry(QStringLiteral("nobody")).State.isEmpty());

    // Nothing in the file holds the code whole.
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains("280000000000000001"));
}

// Open rows are those without a final state, oldest first; pruning takes only final rows older
// than the limit.
void TestOrderJournal::openRowsAndPruning()
{
    QTemporaryDir dir;
    OrderJournal journal;
    QVERIFY(journal.open(dir.filePath(QStringLiteral("orders.db"))));
    // A made-up present, passed to pruneFinished as an argument, so the result does not depend on
    // the clock of the machine.
    const qint64 now = 100 * Day;
    // The ages stand on both sides of the pruning limit: final rows of 31 and 40 days must go, the
    // final row of 29 days must stay. The open rows include one of 60 days, whose age must not
    // matter. new-sent stands before new-pending although it is younger, so a list in order of
    // insertion would fail the check of the order.
    const struct
    {
        const char* outNo;
        qint64 sentAt;
        const char* state;
    } rows[] = {
        {"old-paid", now - 31 * Day, OrderJournal::StatePaid},
        {"old-failed", now - 40 * Day, OrderJournal::StateFailed},
        {"old-closed", now - 31 * Day, OrderJournal::StateClosed},
        {"old-refunded", now - 31 * Day, OrderJournal::StateRefunded},
        {"old-unknown", now - 60 * Day, OrderJournal::StateUnknown},
        {"new-paid", now - 29 * Day, OrderJournal::StatePaid},
        {"new-sent", now - 1, OrderJournal::StateSent},
        {"new-pending", now - 2 * Day, OrderJournal::StatePending},
    };
    for (const auto& row : rows) {
        QVERIFY(journal.recordSent(Order(QString::fromLatin1(row.outNo), row.sentAt)));
        QVERIFY(journal.updateState(QString::fromLatin1(row.outNo), QString::fromLatin1(row.state)));
    }
    QStringList open;
    for (const JournalEntry& e : journal.openEntries())
        open << e.OutNo;
    // Sorted by the time sent: day 40 for old-unknown, day 98 for new-pending, and one millisecond
    // before day 100 for new-sent.
    QCOMPARE(open, (QStringList {"old-unknown", "new-pending", "new-sent"}));

    // The four are old-paid, old-failed, old-closed and old-refunded. The return value is the
    // number of rows deleted.
    QCOMPARE(journal.pruneFinished(now), 4);
    QVERIFY(journal.entry(QStringLiteral("new-paid")).State == QLatin1String("paid"));
    QVERIFY(journal.entry(QStringLiteral("old-unknown")).State == QLatin1String("unknown"));
    QVERIFY(journal.entry(QStringLiteral("old-paid")).State.isEmpty());
}

// A code of 11 or more characters keeps its first six and last four: 18 characters leave 8 stars,
// 11 leave 1. At 10 those two parts would meet and hide nothing, so the 10-digit code keeps its
// last two alone, and the one of 3 digits keeps none. In these rows the length does not change.
void TestOrderJournal::maskCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("kept");
    QTest::newRow("18 digits") << "280000000000000001"
                               << "280000********0001";
    QTest::newRow("11 characters") << "ABCDEFGHIJK"
                                   << "ABCDEF*HIJK";
    QTest::newRow("10 digits") << "1234567890"
                               << "********90";
    QTest::newRow("3 digits") << "123"
                              << "***";
    QTest::newRow("empty") << ""
                           << "";
    // Masking twice must equal masking once, so a code that is already masked can pass through
    // recordSent again without losing more of its digits.
    QTest::newRow("already masked") << "280000********0001"
                                    << "280000********0001";
}

void TestOrderJournal::maskCode()
{
    QFETCH(QString, code);
    QFETCH(QString, kept);
    QCOMPARE(OrderJournal::MaskCode(code), kept);
}

void TestOrderJournal::filesAreOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.db"));
    OrderJournal journal;
    QVERIFY(journal.open(path));
    // The row is written before the files are looked at, so that the WAL exists. The journal also
    // stays open during the check, because SQLite deletes the WAL when the last connection to a
    // database closes.
    QVERIFY(journal.recordSent(Order(QStringLiteral("O1"), 1)));
    for (const QString& file : {path, path + QStringLiteral("-wal")}) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
        const auto others
            = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY2(!(QFile(file).permissions() & others), qPrintable(file));
    }
}

// The three causes show up at different moments: SQLite does not create missing folders and cannot
// open a folder as a file, but it reads the header of an existing file no earlier than the first
// access. For the last row, open must therefore touch the database before it reports success.
void TestOrderJournal::unusableJournal_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("not a database") << "garbage";
}

// Each failure is a value with a message, and the calls that follow fail the same way, never
// crash.
void TestOrderJournal::unusableJournal()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("orders.db"));
    if (what == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("gone/orders.db"));
    else if (what == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    OrderJournal journal;
    QString error;
    QVERIFY(!journal.open(path, &error));
    QVERIFY2(error.contains(QStringLiteral("订单日志")), qPrintable(error));
    // Emptied so that the check below sees a message from recordSent itself and not the one open
    // left behind.
    error.clear();
    QVERIFY(!journal.recordSent(Order(QStringLiteral("O1"), 1), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(journal.openEntries().isEmpty());
    // -1 marks a failure and stays distinct from 0, which would say that the journal worked and
    // had nothing to prune.
    QCOMPARE(journal.pruneFinished(0), -1);
}

// A number the journal holds is never written over: the second record is refused, the row keeps
// what it said, and the writer neither lets the request go nor lets its outcome touch that row.
void TestOrderJournal::heldNumberIsRefused()
{
    QTemporaryDir dir;
    ResetUserInfoAndParam(dir.filePath(QStringLiteral("config.ini")));
    OrderJournal journal;
    // JournalWriter is given no path, so the test opens DefaultPath() to look at the same file.
    // The rows the writer records are read back through this object further down.
    QVERIFY(journal.open(OrderJournal::DefaultPath()));
    QVERIFY(journal.recordSent(Order(QStringLiteral("O1"), 7)));
    QVERIFY(journal.updateState(QStringLiteral("O1"), QLatin1String(OrderJournal::StatePaid)));

    // Time, code and amount all differ from the row already held, so an overwrite of any of them
    // would show in the comparisons at the end.
    JournalEntry again = Order(QStringLiteral("O1"), 8, QStringLiteral("130000000000000009"));
    again.AmountFen = 999;
    QString error;
    // Tells a number already taken apart from other failures of recordSent, which also return
    // false with a message.
    bool held = false;
    QVERIFY2(!journal.recordSent(again, &error, &held), "a second record under a number the journal holds was taken");
    QVERIFY(held);
    QVERIFY2(error.contains(QStringLiteral("O1")), qPrintable(error));

    JournalWriter writer;
    TSendGate gate;
    QVERIFY(!writer.Sent(again, nullptr, &gate));
    QVERIFY(gate.IsRefused());
    // A refusal is final: Open on a refused gate must leave it shut, or a later step could still
    // let out a request that has no record of its own.
    gate.Open();
    QVERIFY(!gate.IsOpen());
    // This outcome belongs to the refused request, while the row under O1 describes the earlier
    // one. Were it applied, a paid order would read as not sent.
    writer.Outcome(QStringLiteral("O1"), OrderJournal::StateNotSent);

    const JournalEntry kept = journal.entry(QStringLiteral("O1"));
    QCOMPARE(kept.State, QStringLiteral("paid"));
    QCOMPARE(kept.AmountFen, 1234);
    QCOMPARE(kept.SentAtMs, 7);
    QCOMPARE(kept.MaskedCode, QStringLiteral("280000********0001"));

    // The next number goes as usual.
    TSendGate next;
    // The same writer is used again, which shows that a refusal concerns one number and does not
    // block those that follow.
    QVERIFY(writer.Sent(Order(QStringLiteral("O2"), 9), nullptr, &next));
    QVERIFY(next.IsOpen());
    QCOMPARE(journal.entry(QStringLiteral("O2")).State, QStringLiteral("sent"));
}

// While another connection holds the journal's write lock, the order's record waits and its gate
// stays shut; once the lock goes, the record is written and only then does the gate open.
void TestOrderJournal::gateShutWhileTheRecordWaits()
{
    MsgBox::SetAutoAnswer(true); // a failure would be said in a box: none is ever shown here
    QTemporaryDir dir;
    ResetUserInfoAndParam(dir.filePath(QStringLiteral("config.ini")));
    const QString path = OrderJournal::DefaultPath();
    {
        // Creates the database and its table before the lock is taken, so the writer meets a
        // finished journal and what it waits for is the lock.
        OrderJournal journal;
        QVERIFY(journal.open(path));
    }
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // It is held until COMMIT, and meanwhile another connection cannot write.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    JournalWriter writer;
    TSendGate gate;
    std::atomic<bool> done {false};
    // Sent blocks while the lock is held, so it runs on a second thread and leaves this one free
    // to look at the gate and then end the transaction.
    std::thread record([&] {
        writer.Sent(Order(QStringLiteral("O1"), 1), nullptr, &gate);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Both values are taken while the lock is still held and checked after the join. A failed
    // QVERIFY returns from the function, and destroying a std::thread that has not been joined
    // ends the program.
    const bool waited = !done;
    const bool openWhileLocked = gate.IsOpen();
    QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    record.join();
    sqlite3_close(other);
    // Switched back before the checks, so that a failing one does not leave automatic answers on
    // for the slots that follow.
    MsgBox::SetAutoAnswer(false);

    QVERIFY2(waited, "the record did not wait for the journal's write lock");
    QVERIFY2(!openWhileLocked, "the gate opened while the order's record was still waiting for the journal");
    QVERIFY2(gate.IsOpen(), "the gate stayed shut after the record was written");
    QVERIFY2(MsgBox::ShownBoxes().isEmpty(), qPrintable(MsgBox::ShownBoxes().value(0).text));
    OrderJournal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.entry(QStringLiteral("O1")).State, QStringLiteral("sent"));
}

// The record of a request about to leave reaches the disk: its commit syncs the WAL.
void TestOrderJournal::recordSyncsTheWal()
{
    QTemporaryDir dir;
    // Declared before the journal for two reasons: the journal must open through the counting VFS,
    // and, as locals are destroyed in reverse order, it is gone before the VFS is unregistered.
    const WalSyncCounter counter;
    OrderJournal journal;
    QVERIFY(journal.open(dir.filePath(QStringLiteral("orders.db"))));
    QVERIFY(journal.recordSent(Order(QStringLiteral("O0"), 1))); // the WAL exists from here on
    // Opening the journal and starting the WAL may sync as well. Counting from here leaves just
    // the commit of O1.
    WalSyncCounter::syncs = 0;
    QVERIFY(journal.recordSent(Order(QStringLiteral("O1"), 2)));
    QVERIFY2(WalSyncCounter::syncs >= 1, "recordSent committed without syncing the WAL: a power cut may lose the row");
    journal.close();
}

QTEST_GUILESS_MAIN(TestOrderJournal)
// A journal written before the refund columns existed opens: its rows read with the defaults,
// its open order is still listed, and a refund row with the new columns can be added.
void TestOrderJournal::olderJournalUpgrades()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.db"));
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // The INSERT names no columns and gives eight values, so it fits the eight columns of this
        // older table and would fail if one were added to the CREATE alone.
        const char* old
            = "PRAGMA journal_mode=WAL;"
              "CREATE TABLE journal (out_no TEXT PRIMARY KEY, kind TEXT NOT NULL,"
              " trade_no TEXT NOT NULL DEFAULT '', amount_fen INTEGER NOT NULL,"
              " operator TEXT NOT NULL DEFAULT '', masked_code TEXT NOT NULL DEFAULT '',"
              " sent_at_ms INTEGER NOT NULL, state TEXT NOT NULL);"
              "INSERT INTO journal VALUES ('O1', 'order', '', 250, '0001', '280000********0001', 3, 'sent');";
        QCOMPARE(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (int pass = 0; pass < 2; ++pass) { // the second open finds the columns already there
        OrderJournal journal;
        QString error;
        QVERIFY2(journal.open(path, &error), qPrintable(error));
        const QList<JournalEntry> open = journal.openEntries();
        QVERIFY(!open.isEmpty());
        // Still first in the second pass, when R0 is open too: O1 was sent at 3, the refunds at 4,
        // and the list runs from the oldest.
        QCOMPARE(open.first().OutNo, QStringLiteral("O1"));
        QCOMPARE(open.first().AmountFen, 250);
        QVERIFY(open.first().TradeState.isEmpty());
        QVERIFY(!open.first().WholeRemainder);
        QVERIFY(open.first().MerchantId.isEmpty());
        QVERIFY(open.first().Report.isEmpty());
        QCOMPARE(open.first().ToldAtMs, 0);
        JournalEntry refund;
        refund.Kind = QLatin1String(OrderJournal::KindRefund);
        // R0 in the first pass and R1 in the second, since a number the journal holds already
        // would be refused.
        refund.OutNo = QStringLiteral("R%1").arg(pass);
        refund.TradeState = QStringLiteral("1");
        refund.WholeRemainder = true;
        refund.SentAtMs = 4;
        QVERIFY2(journal.recordSent(refund, &error), qPrintable(error));
        QVERIFY(journal.entry(refund.OutNo).WholeRemainder);
    }
}

// A settled row stays open, with its outcome and line, until it is reported; then it takes the
// final state and is no longer open. A row in another state is not changed by the report.
void TestOrderJournal::settledUntilReported()
{
    QTemporaryDir dir;
    OrderJournal journal;
    QVERIFY(journal.open(dir.filePath(QStringLiteral("orders.db"))));
    JournalEntry e = Order(QStringLiteral("O1"), 5);
    e.MerchantId = QStringLiteral("M1");
    QVERIFY(journal.recordSent(e));
    QVERIFY(journal.recordSent(Order(QStringLiteral("O2"), 6)));
    // The outcome is kept beside the state instead of replacing it: the row reads "settled" with
    // outcome "paid" until markReported moves the outcome into the state.
    QVERIFY(journal.settle(QStringLiteral("O1"), QLatin1String(OrderJournal::StatePaid), QStringLiteral("line")));
    QVERIFY(!journal.settle(QStringLiteral("nobody"), QLatin1String(OrderJournal::StatePaid), QString()));
    JournalEntry settled = journal.entry(QStringLiteral("O1"));
    QCOMPARE(settled.State, QStringLiteral("settled"));
    QCOMPARE(settled.Outcome, QStringLiteral("paid"));
    QCOMPARE(settled.Report, QStringLiteral("line"));
    QCOMPARE(settled.MerchantId, QStringLiteral("M1"));
    QCOMPARE(journal.openEntries().size(), 2);

    QVERIFY(journal.markReported(QStringLiteral("O1")));
    // Succeeds although O2 is not settled; its state stays "sent", as the check below shows, so a
    // true result does not prove that the row was closed.
    QVERIFY(journal.markReported(QStringLiteral("O2")));
    QCOMPARE(journal.entry(QStringLiteral("O1")).State, QStringLiteral("paid"));
    QCOMPARE(journal.entry(QStringLiteral("O2")).State, QStringLiteral("sent"));
    // Being told is not a final state: the time is stored and O2 stays in the open list, until
    // "not sent" closes it below.
    QVERIFY(journal.markTold(QStringLiteral("O2"), QStringLiteral("told"), 77));
    QCOMPARE(journal.entry(QStringLiteral("O2")).ToldAtMs, 77);
    QCOMPARE(journal.openEntries().size(), 1);
    QVERIFY(journal.updateState(QStringLiteral("O2"), QLatin1String(OrderJournal::StateNotSent)));
    QVERIFY(journal.openEntries().isEmpty());
}

// Refunds of one trade add up once taken (told or not); others do not count.
void TestOrderJournal::refundsTakenOfATrade()
{
    QTemporaryDir dir;
    OrderJournal journal;
    QVERIFY(journal.open(dir.filePath(QStringLiteral("orders.db"))));
    // The amounts double from 200 to 1600 with 100 beside them, so a sum shows which rows went
    // into it. R2 has no trade number and can be found by the trade's order number alone.
    const struct
    {
        const char* outNo;
        const char* tradeNo;
        const char* tradeOutNo;
        qint64 fen;
        const char* state;
    } rows[] = {
        {"R1", "T1", "O1", 200, OrderJournal::StateRefunded},  {"R2", "", "O1", 100, OrderJournal::StateSettled},
        {"R3", "T1", "O1", 400, OrderJournal::StateFailed},    {"R4", "T1", "O1", 800, OrderJournal::StateUnknown},
        {"R5", "T2", "O2", 1600, OrderJournal::StateRefunded},
    };
    for (const auto& row : rows) {
        JournalEntry e;
        e.Kind = QLatin1String(OrderJournal::KindRefund);
        e.OutNo = QString::fromLatin1(row.outNo);
        e.TradeNo = QString::fromLatin1(row.tradeNo);
        e.TradeOutNo = QString::fromLatin1(row.tradeOutNo);
        e.AmountFen = row.fen;
        e.SentAtMs = 1;
        QVERIFY(journal.recordSent(e));
        // The settled row goes through settle, which also stores the outcome "refunded". That
        // outcome is what makes its 100 count before the refund has been reported.
        if (row.state == OrderJournal::StateSettled)
            QVERIFY(journal.settle(e.OutNo, QLatin1String(OrderJournal::StateRefunded), QString()));
        else
            QVERIFY(journal.updateState(e.OutNo, QString::fromLatin1(row.state)));
    }
    // 200 of R1 plus 100 of R2. R1 matches both numbers and still counts once; R3 failed and R4 is
    // unknown, so their 400 and 800 stay out.
    QCOMPARE(journal.refundedFen(QStringLiteral("T1"), QStringLiteral("O1")), 300);
    QCOMPARE(journal.refundedFen(QString(), QStringLiteral("O1")), 300);
    QCOMPARE(journal.refundedFen(QStringLiteral("T2"), QString()), 1600);
    QCOMPARE(journal.refundedFen(QStringLiteral("T9"), QStringLiteral("O9")), 0);
    // Two empty numbers name no trade. Compared as they are, the empty trade number would match R2
    // and give 100.
    QCOMPARE(journal.refundedFen(QString(), QString()), 0);
}

#include "tst_orderjournal.moc"
