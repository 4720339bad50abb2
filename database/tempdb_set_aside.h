#pragma once
// How the first attach of a run (tempdb_file.h) puts a tempdb.db it cannot
// use out of the way, and the failure it tells of. Only for tempdb_file.cpp.
#include <QString>
#include <sqlite3.h>

namespace database::tempdb {

struct Failure {
    int code = SQLITE_OK; // SQLite's extended result code
    QString text;
};

// False, with the connection's last error in `failure`.
bool Fail(sqlite3 *handle, Failure *failure);
bool Exec(sqlite3 *handle, const char *sql, Failure *failure);
// Another connection's lock (busy or locked).
bool Locked(const Failure &failure);
// "text, SQLite's name of the code".
QString Described(const Failure &failure);
// One line on stderr, labelled as tempdb.db's.
void Tell(const QString &text);

// The name `file` and its log, index and journal renamed to
// "<file>.<why>-<date>-<time>" (a free name), returned in `aside`.
bool SetAside(const QString &file, const char *why, QString *aside, QString *error);
// Copies of the file, its log and journal for a look, under such a name.
bool CopyAside(const QString &file, QString *aside, QString *error);
// The copies CopyAside made, removed.
void RemoveCopies(const QString &aside);
// The file emptied where it is, through SQLite and under its locks.
bool ResetInPlace(const QString &file, Failure *failure);
// Whether the file's header says a rollback-journal mode.
bool InRollbackJournalMode(const QString &file);
// A tempdb.db that is velto.db or velto.bak of `directory` under another
// name has that name set aside, and the fact told.
bool SetAsideIfADatabaseOfTheServer(const QString &file, const QString &directory, QString *error);

} // namespace database::tempdb
