#include "database/tempdb_file.h"

#include "database/sqlite_dialect.h"
#include "platform/error_line.h"
#include "platform/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace database {
namespace {

constexpr const char *kLabel = "kelvor-server: tempdb.db";

// A database file's log, index and rollback journal go with it, before it:
// a new file must never find an old file's log beside it.
constexpr const char *kCompanions[] = {"-wal", "-shm", "-journal", ""};

struct Failure {
    int code = SQLITE_OK; // SQLite's extended result code
    QString text;
};

bool Fail(sqlite3 *handle, Failure *failure)
{
    failure->code = sqlite3_extended_errcode(handle);
    failure->text = QString::fromUtf8(sqlite3_errmsg(handle));
    return false;
}

bool Exec(sqlite3 *handle, const char *sql, Failure *failure)
{
    if (ExecOn(handle, sql, &failure->text))
        return true;
    failure->code = sqlite3_extended_errcode(handle);
    return false;
}

bool Attach(sqlite3 *handle, const QString &file, Failure *failure)
{
    sqlite3_stmt *attach = nullptr;
    if (sqlite3_prepare_v2(handle, "ATTACH DATABASE ?1 AS tempdb", -1, &attach, nullptr) != SQLITE_OK)
        return Fail(handle, failure);
    const QByteArray name = file.toUtf8();
    sqlite3_bind_text(attach, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(attach) == SQLITE_DONE;
    if (!ok)
        Fail(handle, failure);
    sqlite3_finalize(attach);
    if (!ok)
        return false;
    // The live-room state is rebuilt at every start: no need to sync it.
    if (!SwitchToWal(handle, "tempdb", &failure->text)) {
        failure->code = sqlite3_extended_errcode(handle);
        return false;
    }
    const QByteArray rest = "PRAGMA tempdb.synchronous=OFF; PRAGMA tempdb.journal_size_limit=" +
                            QByteArray::number(SqliteDialect::kLogSizeLimit);
    return Exec(handle, rest.constData(), failure);
}

// Dropping the tables rather than deleting the file keeps outside readers
// that still hold it open on the same file. What the drops leave (the free
// pages) is checked too: a damaged free page would otherwise fail the
// live-room writes that take it, all through the run.
bool EmptyAndCheck(sqlite3 *handle, Failure *failure)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT name FROM tempdb.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'",
                           -1, &statement, nullptr) != SQLITE_OK)
        return Fail(handle, failure);
    std::vector<QString> tables;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        tables.push_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    if (rc != SQLITE_DONE)
        Fail(handle, failure);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return false;
    for (QString table : tables) {
        const QString drop = QStringLiteral("DROP TABLE tempdb.\"%1\"").arg(table.replace(QLatin1String("\""), QLatin1String("\"\"")));
        if (!Exec(handle, drop.toUtf8().constData(), failure))
            return false;
    }
    // A write of its own, so that another program's lock on a file with no
    // table to drop is met here, not by the live-room table's creation.
    if (!Exec(handle, "PRAGMA tempdb.user_version=0", failure))
        return false;
    if (sqlite3_prepare_v2(handle, "PRAGMA tempdb.quick_check(1)", -1, &statement, nullptr) != SQLITE_OK)
        return Fail(handle, failure);
    rc = sqlite3_step(statement);
    const char *verdict = rc == SQLITE_ROW ? reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)) : nullptr;
    const bool sound = verdict && std::strcmp(verdict, "ok") == 0;
    if (!sound) {
        if (verdict) {
            failure->code = SQLITE_CORRUPT;
            failure->text = QStringLiteral("quick_check: ") + QString::fromUtf8(verdict);
        } else {
            Fail(handle, failure);
        }
    }
    sqlite3_finalize(statement);
    return sound;
}

void Detach(sqlite3 *handle)
{
    // Not attached when the attach itself failed: nothing to undo then.
    sqlite3_exec(handle, "DETACH DATABASE tempdb", nullptr, nullptr, nullptr);
}

bool Locked(const Failure &failure)
{
    const int primary = failure.code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

QString Described(const Failure &failure)
{
    const QString name = QString::fromUtf8(sqlite3_errstr(failure.code));
    return failure.text == name ? name : QStringLiteral("%1, %2").arg(failure.text, name);
}

void Tell(const QString &text)
{
    platform::WriteErrorLine(kLabel, platform::GbkStringFromQString(text));
}

QString Seconds(std::chrono::steady_clock::duration waited)
{
    return QString::number(std::chrono::duration<double>(waited).count(), 'f', 1) + QStringLiteral(" s");
}

// Renamed, not copied: nothing of this process opens the file, which would
// drop SQLite's POSIX locks on it, and a program that has it open keeps it.
bool Rename(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 || errno == ENOENT)
        return true;
    *error = QStringLiteral("%1 not renamed to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// "tempdb.db.damaged-20261212-165200", with "-2", "-3" ... after a name
// already taken.
QString AsideName(const QString &file, const char *why)
{
    const QString stem = QStringLiteral("%1.%2-%3")
                             .arg(file, QLatin1String(why),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    return aside;
}

// The name and its companions renamed; whatever the name leads to (a link's
// target) is not touched.
bool SetAside(const QString &file, const char *why, QString *aside, QString *error)
{
    *aside = AsideName(file, why);
    for (const char *companion : kCompanions)
        if (!Rename(file + QLatin1String(companion), *aside + QLatin1String(companion), error))
            return false;
    return true;
}

// The damaged content kept for a look, as copies: the file itself stays
// where it is, for ResetInPlace. Nothing of this process has the file open
// now (the attach is undone), so opening and closing it here drops no lock
// of SQLite's.
bool CopyAside(const QString &file, QString *aside, QString *error)
{
    *aside = AsideName(file, "damaged");
    for (const char *companion : {"", "-wal", "-journal"}) {
        const QString from = file + QLatin1String(companion);
        if (!QFileInfo::exists(from))
            continue;
        QFile source(from);
        if (!source.copy(*aside + QLatin1String(companion))) {
            *error = QStringLiteral("%1 not copied to %2: %3").arg(from, *aside + QLatin1String(companion), source.errorString());
            return false;
        }
    }
    return true;
}

// Empties the file where it is, damaged or not, through SQLite and under
// its locks: a program that has it open (a PMS program idle between its
// writes, in any journal mode) sees the new content at its next read and
// writes into the same file the server uses. A file renamed under such a
// program would leave it working on the old pages beside the new file's
// log and journal, which it opens by name.
bool ResetInPlace(const QString &file, Failure *failure)
{
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool ok = opened == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, SqliteDialect::kBusyTimeoutMs);
        ok = sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) == SQLITE_OK &&
             Exec(db, "VACUUM", failure);
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        if (!ok && failure->code == SQLITE_OK)
            Fail(db, failure);
    } else {
        Fail(db, failure);
    }
    sqlite3_close(db);
    return ok;
}

// Whether the file is in a rollback-journal mode, by its header (write
// version 1). A program holding such a file locked opens its journal by
// name at every write, and the log too once one is there: renamed under it,
// it would write into the new file's journal or log.
bool InRollbackJournalMode(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) && header[18] == 1;
}

// The server's shutdown signals: the descriptor is readable once one came.
bool GiveUpAsked(int fd)
{
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
}

// tempdb.db is emptied at every start, so it must not be velto.db or
// velto.bak under another name (a symbolic link, absolute or relative, or a
// hard link): its first attach would drop the hotel's own tables. Such a
// name is set aside, never what it leads to, and the attach makes a file of
// its own.
bool SetAsideIfADatabaseOfTheServer(const QString &file, const QString &directory, QString *error)
{
    struct stat tempdb {};
    if (::stat(QFile::encodeName(file).constData(), &tempdb) != 0)
        return true; // no file there (or a link leading nowhere): the attach makes one
    const QString databases[] = {SqliteDialect::DatabaseFile(directory, QStringLiteral("velto")),
                                 QDir(directory).filePath(QStringLiteral("velto.bak"))};
    for (const QString &database : databases) {
        struct stat other {};
        if (::stat(QFile::encodeName(database).constData(), &other) != 0 || other.st_dev != tempdb.st_dev ||
            other.st_ino != tempdb.st_ino)
            continue;
        struct stat name {};
        const bool symbolic = ::lstat(QFile::encodeName(file).constData(), &name) == 0 && S_ISLNK(name.st_mode);
        QString aside;
        if (!SetAside(file, "damaged", &aside, error))
            return false;
        Tell(QStringLiteral("%1 is %2 under another name (%3); the name is set aside as %4, and %2 is left as it is")
                 .arg(file, QFileInfo(database).fileName(),
                      symbolic ? QStringLiteral("a symbolic link to it") : QStringLiteral("a hard link of it"), aside));
        return true;
    }
    return true;
}

// The first attach of the run: waits out another program's lock, makes a
// file it cannot use anew, and tries once more.
bool AttachFirst(sqlite3 *handle, const QString &file, const QString &directory, int giveUpFd, QString *error)
{
    if (!SetAsideIfADatabaseOfTheServer(file, directory, error))
        return false;
    const auto start = std::chrono::steady_clock::now();
    Failure failure;
    for (int wait = 1; !Attach(handle, file, &failure) || !EmptyAndCheck(handle, &failure); ++wait) {
        Detach(handle);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!Locked(failure)) {
            Tell(QStringLiteral("%1 cannot be used (%2)").arg(file, Described(failure)));
            break;
        }
        const bool heldInRollbackMode = InRollbackJournalMode(file);
        if (wait >= kTempdbLockWaits && !heldInRollbackMode) {
            Tell(QStringLiteral("%1 is still locked by another program after %2 (%3)")
                     .arg(file, Seconds(waited), Described(failure)));
            break;
        }
        if (GiveUpAsked(giveUpFd)) {
            *error = QStringLiteral("locked by another program (%1); the wait was given up after %2: the server is stopping")
                         .arg(Described(failure), Seconds(waited));
            return false;
        }
        if (wait < kTempdbLockWaits)
            Tell(QStringLiteral("%1 is locked by another program (%2); waited %3, waiting again (wait %4 of %5)")
                     .arg(file, Described(failure), Seconds(waited))
                     .arg(wait + 1)
                     .arg(kTempdbLockWaits));
        else
            Tell(QStringLiteral("%1 is still locked by another program after %2 (%3); it is in a rollback-journal mode, "
                                "and such a file is not set aside while it is held: waiting again")
                     .arg(file, Seconds(waited), Described(failure)));
        failure = Failure();
    }
    if (failure.code == SQLITE_OK) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(1))
            Tell(QStringLiteral("%1 is free again after %2").arg(file, Seconds(std::chrono::steady_clock::now() - start)));
        return true;
    }
    QString aside;
    if (Locked(failure)) {
        // Held in WAL mode: the program keeps its own log and index open and
        // never opens them by name again, so the renamed files stay its own.
        if (!SetAside(file, "locked", &aside, error))
            return false;
        Tell(QStringLiteral("%1 set aside as %2; the program that holds it keeps that file, and writes there "
                            "until it opens tempdb.db again")
                 .arg(file, aside));
    } else {
        if (!CopyAside(file, &aside, error))
            return false;
        Failure reset;
        if (ResetInPlace(file, &reset)) {
            Tell(QStringLiteral("%1 copied aside as %2 and emptied in place").arg(file, aside));
        } else if (Locked(reset)) {
            *error = QStringLiteral("locked by another program again before it was emptied (%1)").arg(Described(reset));
            return false;
        } else {
            // Not even SQLite's reset can write it (a file the server may
            // not write, say): only the name can go.
            for (const char *companion : kCompanions)
                QFile::remove(aside + QLatin1String(companion));
            if (!SetAside(file, "damaged", &aside, error))
                return false;
            Tell(QStringLiteral("%1 cannot be emptied in place (%2); set aside as %3").arg(file, Described(reset), aside));
        }
    }
    failure = Failure();
    if (!Attach(handle, file, &failure) || !EmptyAndCheck(handle, &failure)) {
        Detach(handle);
        *error = QStringLiteral("made anew after it was set aside: ") + failure.text;
        return false;
    }
    Tell(QStringLiteral("%1 made anew").arg(file));
    return true;
}

} // namespace

bool AttachTempdb(sqlite3 *handle, const QString &directory, QString *error, int giveUpFd)
{
    static std::mutex mutex;
    static std::set<QString> emptied;
    const QString file = SqliteDialect::TempdbFile(directory);
    const QString key = QFileInfo(file).absoluteFilePath();
    std::lock_guard lock(mutex);
    if (emptied.count(key) == 0) {
        if (!AttachFirst(handle, file, directory, giveUpFd, error))
            return false;
        emptied.insert(key);
        return true;
    }
    Failure failure;
    if (Attach(handle, file, &failure))
        return true;
    *error = failure.text;
    return false;
}

} // namespace database
