#pragma once
// tempdb.db, the file of the global temporary tables (sqlite_dialect.h). It
// holds nothing a server run needs from the run before, since the run's first
// attach empties it, and its commits are not synced: a power cut can leave
// it damaged, and an outside program (the PMS software that writes the
// live-room table) can hold its write lock. Neither may keep the server from
// velto.db, so the first attach of a run makes the file anew when it cannot
// use it. Only tempdb.db is ever treated so.
#include <QString>

struct sqlite3;

namespace database {

// How many busy time-outs (5 s each) the first attach of a run waits for
// another program's lock on tempdb.db, each told on stderr, before it sets
// the file aside. The PMS software's writes of the live-room table take
// milliseconds: a lock held this long belongs to a program that is stuck or
// keeps a transaction open. Start-up reads no datagram meanwhile; the
// kernel keeps them, and about 15 s of a busy hotel's traffic fits in the
// server's receive buffer.
constexpr int kTempdbLockWaits = 3;

// Attaches <directory>/tempdb.db to `handle` (whose busy time-out is set) as
// schema tempdb, in WAL mode without syncs. The first attach of the file in
// this process also empties it, dropping its tables so that a program
// reading it keeps the same file, and checks what is left. A file it cannot
// attach, empty or check is set aside under a name of its own (with its log
// and index files) and made anew: at once when it is damaged, after
// kTempdbLockWaits busy time-outs when another program holds it locked.
// That program keeps the file set aside open (POSIX lets a file be renamed
// under it): its writes go there in WAL mode, and fail in a rollback-journal
// mode (SQLite sees the file moved), until it opens tempdb.db again. Every step is
// told on stderr. False, with SQLite's reason, when even the new file
// cannot be used, or on a later attach that fails.
bool AttachTempdb(sqlite3 *handle, const QString &directory, QString *error);

} // namespace database
