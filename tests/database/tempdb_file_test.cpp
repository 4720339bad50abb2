// tempdb.db torn at random places, as a power cut can leave it: the first
// attach of a run always ends with a tempdb that the live-room table can be
// made, filled, indexed and read in, whether the damage was found (and the
// file set aside) or lay where nothing reads it.
#include "database/tempdb_file.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

#include <QFile>
#include <random>
#include <unistd.h>
#include <sqlite3.h>
#include <string>

namespace {

constexpr const char *kLiveRoomTable =
    "CREATE TABLE tempdb.REALTIMEROOM ([INDEX] INTEGER PRIMARY KEY AUTOINCREMENT, BUILD, FLOOR, ROOMNUM, CLEAN, DND, "
    "RMSTATE, CHECKOUT, SERVICE, CALL, CARDIN, DOOR); "
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
    "INSERT INTO tempdb.REALTIMEROOM(BUILD, FLOOR, ROOMNUM, CLEAN, DND, RMSTATE, CHECKOUT, SERVICE, CALL, CARDIN, DOOR) "
    "SELECT 1, 1 + i / 50, i % 50, 0, 0, 1, 0, 0, 0, 0, 0 FROM n; "
    "CREATE INDEX tempdb.IX_REALTIMEROOM_ROOM ON REALTIMEROOM (BUILD, FLOOR, ROOMNUM);";

class TempdbDamageTest : public TempDirTest {
protected:
    // The file as a run of 2,000 rooms leaves it: several pages of rows and
    // of their index.
    QByteArray LastRun()
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        const std::string attach = "ATTACH '" + PathStd(QStringLiteral("model.db")) + "' AS tempdb;";
        EXPECT_EQ(sqlite3_exec(db, (attach + kLiveRoomTable).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        QFile file(Path(QStringLiteral("model.db")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_F(TempdbDamageTest, TornFileNeverKeepsTheLiveRoomTableOut)
{
    const QByteArray model = LastRun();
    ASSERT_GT(model.size(), 16 * 1024);
    int setAside = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        QByteArray bytes = model;
        for (unsigned spots = 1 + random() % 4; spots > 0; --spots) {
            const int at = static_cast<int>(random() % static_cast<unsigned>(bytes.size()));
            const int length = std::min(1 + static_cast<int>(random() % 512), static_cast<int>(bytes.size()) - at);
            for (int i = 0; i < length; ++i)
                bytes[at + i] = static_cast<char>(random());
        }
        // A folder of its own for each: the first attach of its file.
        const QString folder = Path(QStringLiteral("run%1").arg(seed));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/tempdb.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        QString error;
        StderrCapture capture;
        const bool attached = database::AttachTempdb(db, folder, &error);
        const std::string told = capture.Stop();
        EXPECT_TRUE(attached) << "seed " << seed << ": " << error.toStdString() << "\n" << told;
        setAside += told.find(" aside as ") != std::string::npos;
        char *message = nullptr;
        const std::string use = std::string(kLiveRoomTable) +
                                "UPDATE tempdb.REALTIMEROOM SET DOOR = 1 WHERE FLOOR = 7; "
                                "DELETE FROM tempdb.REALTIMEROOM WHERE FLOOR > 30; "
                                "SELECT count(*) FROM tempdb.REALTIMEROOM;";
        EXPECT_EQ(sqlite3_exec(db, use.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << "seed " << seed << ": " << (message ? message : "") << "\n" << told;
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // Most tears are found; the rest lay in pages the emptying freed unread.
    EXPECT_GT(setAside, 75);
}

// A rollback-journal file held by another program is waited for as long as
// it is held; the server's shutdown signals end that wait, after the busy
// time-out under way, with the file left as it is.
TEST_F(TempdbDamageTest, AShutdownSignalEndsTheWaitForAHeldRollbackJournalFile)
{
    const std::string file = PathStd(QStringLiteral("tempdb.db"));
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    int shutdownFds[2];
    ASSERT_EQ(::pipe(shutdownFds), 0);
    const char term = 15;
    ASSERT_EQ(::write(shutdownFds[1], &term, 1), 1);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    QString error;
    StderrCapture capture;
    EXPECT_FALSE(database::AttachTempdb(db, Path(), &error, shutdownFds[0]));
    const std::string told = capture.Stop();
    EXPECT_TRUE(error.contains(QLatin1String("the wait was given up after 5."))) << error.toStdString();
    EXPECT_EQ(told.find(" aside as "), std::string::npos) << told;
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
    sqlite3_close(db);
    sqlite3_close(holder);
    ::close(shutdownFds[0]);
    ::close(shutdownFds[1]);
}

} // namespace
