#include "database/tempdb_file.h"

#include "database/sqlite_dialect.h"
#include "platform/error_line.h"
#include "platform/gbk.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sqlite3.h>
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
    const QByteArray journal = "PRAGMA tempdb.journal_mode=WAL; PRAGMA tempdb.synchronous=OFF; "
                               "PRAGMA tempdb.journal_size_limit=" +
                               QByteArray::number(SqliteDialect::kLogSizeLimit);
    return Exec(handle, journal.constData(), failure);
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
bool SetAside(const QString &file, const char *why, QString *aside, QString *error)
{
    const QString stem = QStringLiteral("%1.%2-%3")
                             .arg(file, QLatin1String(why),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    *aside = stem;
    for (int n = 2; QFileInfo::exists(*aside) || QFileInfo::exists(*aside + QStringLiteral("-wal")); ++n)
        *aside = stem + QStringLiteral("-%1").arg(n);
    for (const char *companion : kCompanions)
        if (!Rename(file + QLatin1String(companion), *aside + QLatin1String(companion), error))
            return false;
    return true;
}

// The first attach of the run: waits out another program's lock, sets a file
// it cannot use aside, and tries once more on a new one.
bool AttachFirst(sqlite3 *handle, const QString &file, QString *error)
{
    const auto start = std::chrono::steady_clock::now();
    Failure failure;
    for (int wait = 1; !Attach(handle, file, &failure) || !EmptyAndCheck(handle, &failure); ++wait) {
        Detach(handle);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!Locked(failure)) {
            Tell(QStringLiteral("%1 cannot be used (%2)").arg(file, Described(failure)));
            break;
        }
        if (wait >= kTempdbLockWaits) {
            Tell(QStringLiteral("%1 is still locked by another program after %2 (%3)")
                     .arg(file, Seconds(waited), Described(failure)));
            break;
        }
        Tell(QStringLiteral("%1 is locked by another program (%2); waited %3, waiting again (wait %4 of %5)")
                 .arg(file, Described(failure), Seconds(waited))
                 .arg(wait + 1)
                 .arg(kTempdbLockWaits));
        failure = Failure();
    }
    if (failure.code == SQLITE_OK) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(1))
            Tell(QStringLiteral("%1 is free again after %2").arg(file, Seconds(std::chrono::steady_clock::now() - start)));
        return true;
    }
    const bool locked = Locked(failure);
    QString aside;
    if (!SetAside(file, locked ? "locked" : "damaged", &aside, error))
        return false;
    Tell(locked ? QStringLiteral("%1 set aside as %2; the program that holds it keeps that file, and writes there "
                                 "(or fails to, without WAL) until it opens tempdb.db again")
                      .arg(file, aside)
                : QStringLiteral("%1 set aside as %2").arg(file, aside));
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

bool AttachTempdb(sqlite3 *handle, const QString &directory, QString *error)
{
    static std::mutex mutex;
    static std::set<QString> emptied;
    const QString file = SqliteDialect::TempdbFile(directory);
    const QString key = QFileInfo(file).absoluteFilePath();
    std::lock_guard lock(mutex);
    if (emptied.count(key) == 0) {
        if (!AttachFirst(handle, file, error))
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
