#include "database/tempdb_file.h"

#include "database/sqlite_dialect.h"
#include "database/tempdb_set_aside.h"

#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sqlite3.h>
#include <vector>

namespace database {
namespace {

using namespace tempdb;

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

QString Seconds(std::chrono::steady_clock::duration waited)
{
    return QString::number(std::chrono::duration<double>(waited).count(), 'f', 1) + QStringLiteral(" s");
}

// The server's shutdown signals: the descriptor is readable once one came.
bool GiveUpAsked(int fd)
{
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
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
            RemoveCopies(aside);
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
