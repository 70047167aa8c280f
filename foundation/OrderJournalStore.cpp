// The order journal's file: opened owner-only, in WAL mode, with the columns an earlier version
// lacks added; and where it lies by default.
#include "FileModes.h"
#include "OrderJournal.h"
#include "OrderJournalSql.h"
#include "UserInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <utility>

using JournalSql::SetError;
using JournalSql::Statement;

namespace {

constexpr const char* Schema = "CREATE TABLE IF NOT EXISTS journal ("
                               " out_no TEXT PRIMARY KEY,"
                               " kind TEXT NOT NULL,"
                               " trade_no TEXT NOT NULL DEFAULT '',"
                               " amount_fen INTEGER NOT NULL,"
                               " operator TEXT NOT NULL DEFAULT '',"
                               " masked_code TEXT NOT NULL DEFAULT '',"
                               " sent_at_ms INTEGER NOT NULL,"
                               " state TEXT NOT NULL,"
                               " trade_out_no TEXT NOT NULL DEFAULT '',"
                               " trade_state TEXT NOT NULL DEFAULT '',"
                               " whole_remainder INTEGER NOT NULL DEFAULT 0,"
                               " merchant_id TEXT NOT NULL DEFAULT '',"
                               " outcome TEXT NOT NULL DEFAULT '',"
                               " report TEXT NOT NULL DEFAULT '',"
                               " told_at_ms INTEGER NOT NULL DEFAULT 0,"
                               " receipt TEXT NOT NULL DEFAULT '',"
                               " sent_at_server_ms INTEGER NOT NULL DEFAULT 0)";

// Columns a journal written by an earlier version lacks; they are added when it is opened, and
// its rows read with the defaults.
constexpr std::pair<const char*, const char*> AddedColumns[] = {
    {"trade_out_no", "ALTER TABLE journal ADD COLUMN trade_out_no TEXT NOT NULL DEFAULT ''"},
    {"trade_state", "ALTER TABLE journal ADD COLUMN trade_state TEXT NOT NULL DEFAULT ''"},
    {"whole_remainder", "ALTER TABLE journal ADD COLUMN whole_remainder INTEGER NOT NULL DEFAULT 0"},
    {"merchant_id", "ALTER TABLE journal ADD COLUMN merchant_id TEXT NOT NULL DEFAULT ''"},
    {"outcome", "ALTER TABLE journal ADD COLUMN outcome TEXT NOT NULL DEFAULT ''"},
    {"report", "ALTER TABLE journal ADD COLUMN report TEXT NOT NULL DEFAULT ''"},
    {"told_at_ms", "ALTER TABLE journal ADD COLUMN told_at_ms INTEGER NOT NULL DEFAULT 0"},
    {"receipt", "ALTER TABLE journal ADD COLUMN receipt TEXT NOT NULL DEFAULT ''"},
    {"sent_at_server_ms", "ALTER TABLE journal ADD COLUMN sent_at_server_ms INTEGER NOT NULL DEFAULT 0"},
};

} // namespace

OrderJournal::~OrderJournal()
{
    close();
}

bool OrderJournal::open(const QString& path, QString* error)
{
    close();
    m_path = path;
    // Create the file owner-only before SQLite sees it: SQLite gives its -wal and -shm files the
    // permissions of the database file.
    QFile file(path);
    if (!OpenOwnerOnly(file, QIODevice::ReadWrite)) {
        SetError(error, QStringLiteral("无法打开订单日志 %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    file.close();

    // SQLite takes a UTF-8 path on every platform (on Windows it converts it to UTF-16 itself),
    // so a folder with Chinese characters opens whatever the system's code page.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        SetError(error, QStringLiteral("无法打开订单日志 %1: %2").arg(QDir::toNativeSeparators(path), lastError()));
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    QString why;
    if (!exec("PRAGMA journal_mode=WAL", &why) || !exec(Schema, &why) || !addMissingColumns(&why)) {
        SetError(error, QStringLiteral("无法打开订单日志 %1: %2").arg(QDir::toNativeSeparators(path), why));
        close();
        return false;
    }
    return true;
}

void OrderJournal::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool OrderJournal::exec(const char* sql, QString* error) const
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    SetError(error, message ? QString::fromUtf8(message) : lastError());
    sqlite3_free(message);
    return false;
}

bool OrderJournal::addMissingColumns(QString* error)
{
    QStringList present;
    {
        Statement info(m_db, "PRAGMA table_info(journal)");
        if (!info.ok()) {
            SetError(error, lastError());
            return false;
        }
        while (info.step() == SQLITE_ROW)
            present.append(info.text(1));
    }
    for (const auto& [column, alter] : AddedColumns) {
        if (!present.contains(QLatin1String(column)) && !exec(alter, error))
            return false;
    }
    return true;
}

QString OrderJournal::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
}

QString OrderJournal::DefaultPath()
{
    const QString config = GetUserInfoAndParam().ConfigPath();
    return QFileInfo(config).absoluteDir().filePath(QStringLiteral("orders.db"));
}
