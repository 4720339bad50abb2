#pragma once
// tempdb.db, the file of the global temporary tables (sqlite_dialect.h). It
// holds nothing a server run needs from the run before, since the run's first
// attach empties it, and its commits are not synced: a power cut can leave
// it damaged, and an outside program (the PMS software that writes the
// live-room table) can hold its write lock. Neither may keep the server from
// velto.db, so the first attach of a run makes the file anew when it cannot
// use it. Only tempdb.db is ever treated so, and never when it is velto.db
// or velto.bak under another name.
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
// reading it keeps the same file, and checks what is left. Before that, a
// tempdb.db that is velto.db or velto.bak under another name (a link) has
// that name set aside. A file that cannot be used is made anew:
// - damaged: copied aside for a look, then emptied in place through SQLite,
//   so that a program that has it open stays on the server's file;
// - locked by another program: waited for, kTempdbLockWaits busy time-outs,
//   then renamed and made anew if it is in WAL mode (its holder keeps the
//   renamed file, log and index, all open); in a rollback-journal mode its
//   holder would reach the new file's journal and log by name, so such a
//   file is waited for as long as it is held, or until `giveUpFd` (the
//   shutdown signals; -1 for none) is readable.
// Every step is told on stderr. False, with SQLite's reason, when even the
// new file cannot be used, when the wait is given up, or on a later attach
// that fails.
bool AttachTempdb(sqlite3 *handle, const QString &directory, QString *error, int giveUpFd = -1);

} // namespace database
