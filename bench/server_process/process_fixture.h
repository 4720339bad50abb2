#pragma once
// What the benchmarks of the real server executable share: its working
// directory made ready, the process started offscreen there, and what they
// ask of it from outside.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>

class QProcess;

namespace bench {

// The installation's fixed workstation port, which the process serves.
constexpr quint16 kServerPort = 3338;

// velto.db at `path`, copied from the seed and writable; exits the
// benchmark when there is no seed to copy.
void InstallSeed(const QString &path);

// hotel.conf at `path` for `rooms` rooms: buildings of 40 floors of 50.
void WriteHotelConf(const QString &path, int rooms);

// Sets `process` up to run the server offscreen, with `dir` as its working
// directory and home and its stderr in `dir`/stderr.txt; StartServer then
// starts it, or exits the benchmark when it cannot. Apart, so that a clock
// can start between the two.
void PrepareServer(QProcess &process, const QString &dir);
void StartServer(QProcess &process);

// A workstation's online-list request, answered without a login.
QByteArray OnlineListRequest();

// The first column of the first row `sql` gives on the database `file`
// (opened read-only, waiting up to 5 s for a lock); -1 when none.
int Count(const QString &file, const std::string &sql);

} // namespace bench
