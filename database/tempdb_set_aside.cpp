#include "database/tempdb_set_aside.h"

#include "database/sqlite_dialect.h"
#include "platform/error_line.h"
#include "platform/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace database::tempdb {
namespace {

constexpr const char *kLabel = "kelvor-server: tempdb.db";

// A database file's log, index and rollback journal go with it, before it:
// a new file must never find an old file's log beside it.
constexpr const char *kCompanions[] = {"-wal", "-shm", "-journal", ""};

// A rename opens nothing of the file, which could drop SQLite's POSIX locks
// on it in this process; a program that has it open keeps it.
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

} // namespace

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
// it would write into the new file's journal or log. Read only while the
// server has the file detached, as for CopyAside.
bool InRollbackJournalMode(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) && header[18] == 1;
}

void RemoveCopies(const QString &aside)
{
    for (const char *companion : kCompanions)
        QFile::remove(aside + QLatin1String(companion));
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

} // namespace database::tempdb
