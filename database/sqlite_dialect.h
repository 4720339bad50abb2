#pragma once
// The one place where SQL Server's dialect meets SQLite. The program builds
// every statement as SQL Server expects it; on the embedded engine each text
// passes through SqliteDialect::Translate, which rewrites the forms SQLite
// spells differently and recognises the statements that are actions rather
// than SQL for SQLite (BACKUP, RESTORE, use, the sp_ procedures).
//
// Global temporary tables (##NAME) live in tempdb.db beside velto.db,
// attached to every connection as schema "tempdb": every connection of the
// process and any outside program see the same table, and the first
// connection of a server run empties it, as a restart of SQL Server would.
#include <QString>

class QSqlQuery;
class QSqlRecord;
struct sqlite3;

namespace database {

struct SqliteStatement {
    enum class Kind {
        Query,   // run `sql`
        Ignored, // succeeds without touching the database (use, sp_addlogin, ...)
        Backup,  // copy database `database` to the file `path`
        Restore, // replace database `database` by the content of the file `path`
    };
    Kind kind = Kind::Query;
    QString sql;
    QString database; // Backup, Restore: the database name ("velto")
    QString path;     // Backup, Restore: the file, quotes undoubled
};

// sqlite3_exec on the connection; false with SQLite's message in `error`
// (its extended result code stays the connection's last).
bool ExecOn(sqlite3 *handle, const char *sql, QString *error);

// Puts `schema` ("main", "tempdb") of the connection in WAL mode. A file in
// a rollback-journal mode (a new installation's seed, a backup copied in as
// velto.db, a tempdb.db a PMS program set so) can switch only while no other
// program holds it, and SQLite does not wait for that as it waits for every
// other statement; this waits up to the connection's busy time-out, as every
// statement does. False with SQLite's message; its extended result code
// stays the connection's last.
bool SwitchToWal(sqlite3 *handle, const char *schema, QString *error);

class SqliteDialect {
public:
    static SqliteStatement Translate(const QString &sqlServerText);
    // The same for a text whose NamesTemporaryTable answer the caller has
    // already: a write's text is searched for ## once, not at every step.
    static SqliteStatement Translate(const QString &sqlServerText, bool namesTemporaryTable);
    // The same into `statement`, whose storage is used again where it can
    // be: for a statement translated again and again.
    static void Translate(const QString &sqlServerText, bool namesTemporaryTable, SqliteStatement &statement);
    // True for an INSERT, UPDATE or DELETE whose target is a global
    // temporary table (##NAME), i.e. one that writes tempdb.db alone.
    static bool WritesTemporaryTable(const QString &sqlServerText);
    // Whether the text has "##" anywhere (a global temporary table's name).
    static bool NamesTemporaryTable(QStringView sqlServerText);

    // The file of a database name within the data directory: "velto" gives
    // <directory>/velto.db.
    static QString DatabaseFile(const QString &directory, const QString &database);
    static QString TempdbFile(const QString &directory);

    // What a log file (velto.db-wal, tempdb.db-wal) is cut back to once a
    // checkpoint has taken all of it in. A restore, a long read or a large
    // transaction can grow the log to any size; without a limit SQLite keeps
    // the file at its largest until the last connection closes.
    static constexpr long long kLogSizeLimit = 4 * 1024 * 1024;
    // How long every connection of the server waits for another one's lock.
    static constexpr int kBusyTimeoutMs = 5000;

    // Sets the journal and busy behaviour on a fresh connection, attaches
    // tempdb (emptied on the first attach of this process, and made anew
    // then when it cannot be used: tempdb_file.h) and registers
    // col_length. `mainIsFile` is false for an administrator connection
    // opened on no database. A failure's text begins with the file it
    // concerns.
    // `giveUpFd` ends a wait for another program's lock on tempdb.db
    // (tempdb_file.h).
    static bool PrepareConnection(sqlite3 *handle, const QString &directory, bool mainIsFile,
                                  QString *error, int giveUpFd = -1);

    // SQL Server's bit is a boolean, read as T or F. SQLite stores it as an
    // integer and Qt's driver reports the column as text, so the columns of
    // `query`'s result that are declared bit get the boolean type in
    // `columns`. Results of another driver are left alone.
    static void TypeBitColumns(const QSqlQuery &query, QSqlRecord &columns);
    // Whether a column's declared type (SQLite's text of it; null for none)
    // is bit, [bit] included.
    static bool DeclaredBit(const char *declared);

    // A consistent copy of a live database file into `target` (replaced).
    static bool Backup(const QString &databaseFile, const QString &target, QString *error);
    // The live database file takes the content of `source` in one write
    // transaction; connections that stay open see it at their next read.
    // The log file that carried it is then checkpointed and truncated, unless
    // a reader still uses it: that is not waited for, and the connections'
    // own checkpoints after their next commits cut it back instead.
    static bool Restore(const QString &source, const QString &databaseFile, QString *error);
};

} // namespace database
