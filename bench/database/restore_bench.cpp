// The operator's restore of a large database on a running server's
// connection (group commit on, the live-room table written on its own
// handle, a sibling connection as the PMS poller's): how long the restore
// takes, how large velto.db-wal is after it and after the next commits, and
// how long closing the connection (the database's part of a stop) takes.
//   build/bench/database/restore_bench [megabytes [folder]]
// The folder (default: the current one) must hold about three times the
// size: velto.db, the backup, and velto.db-wal while it is taken in.
#include "database/ado_recordset.h"
#include "database/engine_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Megabytes(const QString &file) { return QFileInfo(file).size() / 1048576.0; }

bool Exec(CADODatabase &db, const std::string &sql)
{
    CADOMyRecordset rs(&db);
    if (rs.Exec(sql))
        return true;
    std::fprintf(stderr, "%s\n", rs.GetLastErrorText().c_str());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 500;
    QTemporaryDir root(QDir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath())
                           .filePath(QStringLiteral("restore-bench-XXXXXX")));
    const QDir dir(root.path());
    const QString live = dir.filePath(QStringLiteral("velto.db"));
    const QString log = live + QStringLiteral("-wal");
    const QString backup = dir.filePath(QStringLiteral("large.bak"));
    QFile::copy(QStringLiteral(KELVOR_SEED_DB), live);
    QFile::copy(QStringLiteral(KELVOR_SEED_DB), backup);
    QFile(live).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile(backup).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // The backup: the seed with event history of the size asked.
    sqlite3 *fill = nullptr;
    sqlite3_open(backup.toUtf8().constData(), &fill);
    const std::string rows = std::to_string(megabytes * 256); // of about 4 kB
    const std::string history = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE history (entry blob); "
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows +
                                ") INSERT INTO history SELECT randomblob(4000) FROM n;";
    if (sqlite3_exec(fill, history.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(fill));
        return 1;
    }
    sqlite3_close(fill);

    database::EngineSettings settings;
    settings.directory = root.path();
    database::SetEngineSettings(settings);
    const char *login = "Driver={SQL Server};Server=127.0.0.1;Uid=velto;Pwd=qubra;";
    {
        CADODatabase first; // a first run leaves velto.db in WAL mode
        first.Open(login);
    }
    CADODatabase db;
    if (!db.Open(login)) {
        std::fprintf(stderr, "%s\n", db.GetLastErrorText().c_str());
        return 1;
    }
    db.EnableGroupCommit({}, {});
    CADODatabase poller;
    poller.OpenSibling(db);
    Exec(db, "CREATE TABLE ##REALTIMEROOM ([BUILD] [tinyint] NOT NULL ,[FLOOR] [tinyint] NOT NULL ,[ROOMNUM] [tinyint] NOT NULL ,"
             "[DOOR] [tinyint] NOT NULL) ON [PRIMARY]");
    Exec(db, "insert into ##REALTIMEROOM(BUILD, FLOOR, ROOMNUM, DOOR) values(1, 2, 3, 0)");
    Exec(db, "insert into event_msg_list(msg_type) values(11)");
    db.CommitBatch();
    Exec(poller, "select count(*) as N from ##REALTIMEROOM");

    std::printf("backup %.0f MB\n", Megabytes(backup));
    // The server closes the poller's connection for the restore.
    poller.Close();
    auto start = std::chrono::steady_clock::now();
    if (!Exec(db, "RESTORE DATABASE velto\r\nFROM DISK ='" + backup.toStdString() + "'\r\nWITH REPLACE\r\n"))
        return 1;
    std::printf("restore                  %8.2f s, velto.db-wal %8.1f MB\n", SecondsSince(start), Megabytes(log));
    poller.OpenSibling(db);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        Exec(db, "insert into event_msg_list(msg_type) values(11)");
        Exec(db, "update ##REALTIMEROOM set DOOR=" + std::to_string(i & 1) + " where BUILD=1");
        db.CommitBatch();
        Exec(poller, "select count(*) as N from ##REALTIMEROOM");
    }
    std::printf("20 commits after it      %8.2f s, velto.db-wal %8.1f MB\n", SecondsSince(start), Megabytes(log));
    poller.Close();
    start = std::chrono::steady_clock::now();
    db.Close();
    std::printf("closing the connection   %8.3f s, velto.db-wal %s\n", SecondsSince(start),
                QFileInfo::exists(log) ? "left" : "gone");
    return 0;
}
