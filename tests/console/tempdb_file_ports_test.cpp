// tempdb.db as a power cut or another program leaves it at start-up: a
// damaged file is set aside and made anew; a file another program holds
// locked is waited for, and set aside and made anew when held too long. The
// server comes up in full mode either way, its live-room table and PMS poller
// on the new file, velto.db untouched, and stderr tells each step.
#include "support/outside_program.h"
#include "support/server_fixture.h"
#include "support/stderr_capture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <functional>
#include <unistd.h>

namespace {

// The table as a run leaves it in tempdb.db, one row per room.
constexpr const char *kLastRun =
    "PRAGMA journal_mode=WAL; CREATE TABLE REALTIMEROOM ([INDEX] INTEGER PRIMARY KEY AUTOINCREMENT, BUILD, FLOOR, "
    "ROOMNUM, CLEAN, DND, RMSTATE, CHECKOUT, SERVICE, CALL, CARDIN, DOOR); "
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
    "INSERT INTO REALTIMEROOM(BUILD, FLOOR, ROOMNUM, CLEAN, DND, RMSTATE, CHECKOUT, SERVICE, CALL, CARDIN, DOOR) "
    "SELECT 1, 2, i, 0, 0, 1, 0, 0, 0, 0, 0 FROM n;";

int Count(const std::string &file, const char *sql)
{
    sqlite3 *db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

void Overwrite(const QString &file, qint64 offset, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

class TempdbFileTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        InstallSeed("velto.db");
        SetSetting("Interface Configuration/HMS INTERFACE", 2);
    }
    void TearDown() override
    {
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
        ServerTest::TearDown();
    }
    // Starts the server; what it told on stderr meanwhile.
    std::string StartTellingStderr()
    {
        StderrCapture capture;
        Start();
        return capture.Stop();
    }
    QString Tempdb() const { return Path(QStringLiteral("tempdb.db")); }
    std::string TempdbStd() const { return Tempdb().toStdString(); }
    // The files set aside as `why` ("damaged", "locked"), without their log
    // and index files.
    QStringList SetAside(const QString &why) const
    {
        QStringList names;
        for (const QString &name : QDir(Path()).entryList({QStringLiteral("*.") + why + QStringLiteral("-*")}))
            if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")))
                names << name;
        return names;
    }
    // Another program (the sqlite3 shell) with a write transaction open on
    // tempdb.db, and `then` to run after it holds the lock.
    void HoldWriteLock(const QByteArray &then)
    {
        HoldWriteLock(Tempdb(), "UPDATE REALTIMEROOM SET DND = 1;", then);
    }
    // The same on `file`, with `write` in the transaction; the program waits
    // for other locks as the README asks of one (.timeout).
    void HoldWriteLock(const QString &file, const QByteArray &write, const QByteArray &then)
    {
        m_holder.start(QStringLiteral(KELVOR_SQLITE3_CLI), {file});
        ASSERT_TRUE(m_holder.waitForStarted());
        m_holder.write(".timeout 5000\nBEGIN IMMEDIATE;\n" + write + "\nSELECT 'held';\n" + then);
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += m_holder.readAllStandardOutput();
                return out.contains("held");
            },
            10000))
            << m_holder.readAllStandardError().constData();
    }
    // Full mode, and the live-room table and the poller both on the file
    // named tempdb.db: a row another program writes there reaches the room.
    void ExpectServingFromTheNewFile()
    {
        ASSERT_EQ(m_server->Mode(), StartMode::Full);
        CommitServerBatch();
        EXPECT_EQ(Count(TempdbStd(), "SELECT count(*) FROM REALTIMEROOM WHERE RMSTATE = 1 AND DND = 0"), 13);
        ExecAsOutsideProgram(TempdbStd(), "UPDATE REALTIMEROOM SET RMSTATE = 3 WHERE BUILD = 1 AND FLOOR = 2 AND ROOMNUM = 1");
        CRoom *room = m_server->m_hotel.FindRoom(1, 2, 1);
        ASSERT_NE(room, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return room->m_polledPmsState == 3; }, 5000));
        EXPECT_TRUE(QFile::exists(Path(QStringLiteral("velto.db"))));
        EXPECT_TRUE(QDir(Path()).entryList({QStringLiteral("velto.db.*")}).isEmpty());
    }
    // A line of stderr beginning so (`line` starts with the file's name) or,
    // without the name, ending so.
    void ExpectLine(const std::string &err, const std::string &line) const
    {
        const std::string wanted = line.rfind(TempdbStd(), 0) == 0 ? "kelvor-server: tempdb.db: " + line : line;
        EXPECT_NE(err.find(wanted), std::string::npos) << "wanted: " << wanted << "\n" << err;
    }
    QProcess m_holder;
};

struct TempdbDamage {
    const char *name;
    std::function<void(const QString &file)> damage;
    const char *found; // what stderr says of it
    friend void PrintTo(const TempdbDamage &c, std::ostream *os) { *os << c.name; }
};

class TempdbDamageTest : public TempdbFileTest, public ::testing::WithParamInterface<TempdbDamage> {};

TEST_P(TempdbDamageTest, IsSetAsideAndMadeAnew)
{
    ExecAsOutsideProgram(TempdbStd(), kLastRun);
    GetParam().damage(Tempdb());
    const std::string err = StartTellingStderr();
    ExpectServingFromTheNewFile();
    const QStringList aside = SetAside(QStringLiteral("damaged"));
    ASSERT_EQ(aside.size(), 1) << err;
    ExpectLine(err, TempdbStd() + " cannot be used (" + GetParam().found);
    ExpectLine(err, TempdbStd() + " copied aside as " + Path(aside.front()).toStdString() + " and emptied in place\n");
    ExpectLine(err, TempdbStd() + " made anew\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempdbDamageTest,
    ::testing::Values(
        // A power cut's torn write of the first page.
        TempdbDamage{"TornFirstPage", [](const QString &f) { Overwrite(f, 100, QByteArray(400, '\xa5')); },
                     "unable to open database: "},
        TempdbDamage{"NotADatabase", [](const QString &f) { Overwrite(f, 0, QByteArray(4096, 'x')); },
                     "file is not a database"},
        // Only free pages left, the first of their list torn: nothing to
        // drop reads it, the live-room table's first page would.
        TempdbDamage{"TornFreeList",
                     [](const QString &f) {
                         ExecAsOutsideProgram(f.toStdString(), "DROP TABLE REALTIMEROOM; PRAGMA wal_checkpoint(TRUNCATE);");
                         QFile file(f);
                         ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                         const QByteArray header = file.read(100);
                         const auto byte = [&](int i) { return static_cast<quint32>(static_cast<uchar>(header[i])); };
                         const quint32 pageSize = byte(16) << 8 | byte(17);
                         const quint32 trunk = byte(32) << 24 | byte(33) << 16 | byte(34) << 8 | byte(35);
                         ASSERT_NE(trunk, 0u) << "no free page";
                         Overwrite(f, qint64(trunk - 1) * pageSize, QByteArray(16, '\xa5'));
                     },
                     "quick_check: "}),
    [](const auto &info) { return std::string(info.param.name); });

// The PMS software's write transaction of ten seconds: two busy time-outs,
// the first told, and the file kept once it is free.
TEST_F(TempdbFileTest, LockHeldLongerThanOneBusyTimeoutIsWaitedFor)
{
    ExecAsOutsideProgram(TempdbStd(), kLastRun);
    HoldWriteLock(".shell sleep 10\nCOMMIT;\n.quit\n");
    const std::string err = StartTellingStderr();
    ExpectServingFromTheNewFile();
    EXPECT_TRUE(SetAside(QStringLiteral("locked")).isEmpty());
    ExpectLine(err, TempdbStd() + " is locked by another program (database is locked); waited ");
    ExpectLine(err, "waiting again (wait 2 of 3)\n");
    ExpectLine(err, TempdbStd() + " is free again after ");
}

// A lock that outlasts every wait: the file is set aside under the program
// that holds it, which goes on with that file, and the server makes its own.
TEST_F(TempdbFileTest, LockHeldPastTheWaitsIsSetAsideAndMadeAnew)
{
    ExecAsOutsideProgram(TempdbStd(), kLastRun);
    HoldWriteLock({});
    const std::string err = StartTellingStderr();
    ExpectServingFromTheNewFile();
    const QStringList aside = SetAside(QStringLiteral("locked"));
    ASSERT_EQ(aside.size(), 1) << err;
    ExpectLine(err, "waiting again (wait 2 of 3)\n");
    ExpectLine(err, "waiting again (wait 3 of 3)\n");
    ExpectLine(err, TempdbStd() + " is still locked by another program after ");
    ExpectLine(err, TempdbStd() + " set aside as " + Path(aside.front()).toStdString() +
                        "; the program that holds it keeps that file, and writes there until it opens tempdb.db again\n");
    ExpectLine(err, TempdbStd() + " made anew\n");

    m_holder.write("UPDATE REALTIMEROOM SET RMSTATE = 9;\nCOMMIT;\n.quit\n");
    m_holder.closeWriteChannel();
    ASSERT_TRUE(m_holder.waitForFinished(10000));
    EXPECT_EQ(Count(Path(aside.front()).toStdString(), "SELECT count(*) FROM REALTIMEROOM WHERE RMSTATE = 9"), 13);
    EXPECT_EQ(Count(TempdbStd(), "SELECT count(*) FROM REALTIMEROOM WHERE RMSTATE = 9"), 0);
}

// A file in a rollback-journal mode can switch to WAL only while nobody
// holds it, and SQLite does not wait for that on its own: the server's
// switch gave up at once, with "database is locked". It now waits as every
// statement waits, for either file: a program's write transaction of 3 s at
// start-up ends in its commit, and the server in full mode with nothing set
// aside.
struct RollbackJournalHold {
    const char *name;
    const char *file;
    const char *write;
    const char *written; // counts 1 once the program's commit stands; tempdb.db is emptied after it
};

class RollbackJournalHoldTest : public TempdbFileTest, public ::testing::WithParamInterface<RollbackJournalHold> {};

TEST_P(RollbackJournalHoldTest, AShortWriteIsWaitedForAtStart)
{
    ExecAsOutsideProgram(TempdbStd(), kLastRun);
    const std::string file = Path(QLatin1String(GetParam().file)).toStdString();
    ExecAsOutsideProgram(file, "PRAGMA journal_mode=DELETE");
    HoldWriteLock(QString::fromStdString(file), GetParam().write, ".shell sleep 3\nCOMMIT;\nSELECT 'committed';\n.quit\n");
    const std::string err = StartTellingStderr();
    ASSERT_TRUE(m_holder.waitForFinished(10000));
    const QByteArray said = m_holder.readAllStandardOutput() + m_holder.readAllStandardError();
    EXPECT_TRUE(said.contains("committed") && !said.contains("Error")) << said.constData();
    if (GetParam().written) {
        EXPECT_EQ(Count(file, GetParam().written), 1);
    }
    ExpectServingFromTheNewFile();
    EXPECT_TRUE(SetAside(QStringLiteral("locked")).isEmpty()) << err;
    EXPECT_TRUE(SetAside(QStringLiteral("damaged")).isEmpty()) << err;
    EXPECT_EQ(err.find("did not open"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackJournalHoldTest,
    ::testing::Values(
        RollbackJournalHold{"Tempdb", "tempdb.db", "UPDATE REALTIMEROOM SET CLEAN = 5 WHERE ROOMNUM = 3;", nullptr},
        RollbackJournalHold{"Velto", "velto.db", "CREATE TABLE pms_note (n); INSERT INTO pms_note VALUES (1);",
                            "SELECT count(*) FROM pms_note"}),
    [](const auto &info) { return std::string(info.param.name); });

// A program in a rollback-journal mode that holds tempdb.db locked opens its
// journal, and a log it finds, by name: a file renamed under it would have it
// write beside the new file, and its checkpoint would carry the new file's
// log into the old one. So such a file is waited for as long as it is held.
TEST_F(TempdbFileTest, ARollbackJournalFileHeldPastTheWaitsIsWaitedForAndKept)
{
    ExecAsOutsideProgram(TempdbStd(), std::string(kLastRun) + "PRAGMA journal_mode=DELETE;");
    HoldWriteLock(".shell sleep 17\nUPDATE REALTIMEROOM SET CLEAN = 6;\nCOMMIT;\n.quit\n");
    const std::string err = StartTellingStderr();
    ASSERT_TRUE(m_holder.waitForFinished(10000));
    ExpectLine(err, "waiting again (wait 3 of 3)\n");
    ExpectLine(err, "; it is in a rollback-journal mode, and such a file is not set aside while it is held: waiting again\n");
    ExpectLine(err, TempdbStd() + " is free again after ");
    EXPECT_TRUE(SetAside(QStringLiteral("locked")).isEmpty()) << err;
    ExpectServingFromTheNewFile();
}

// A PMS program that has the damaged file open (idle, in a rollback-journal
// mode) when the server starts: the file is emptied where it is, so the
// program's next write lands in the server's own file, where the server
// reads it, and no row of the server's is lost or damaged by it.
TEST_F(TempdbFileTest, AProgramWithTheDamagedFileOpenWritesIntoTheServersFile)
{
    Overwrite(Tempdb(), 0, QByteArray(4096, 'x'));
    m_holder.start(QStringLiteral(KELVOR_SQLITE3_CLI), {Tempdb()});
    ASSERT_TRUE(m_holder.waitForStarted());
    m_holder.write(".timeout 5000\nPRAGMA schema_version;\nSELECT 'opened';\n");
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (out += m_holder.readAllStandardOutput()).contains("opened"); }, 10000));
    const std::string err = StartTellingStderr();
    ASSERT_EQ(m_server->Mode(), StartMode::Full) << err;
    ASSERT_EQ(SetAside(QStringLiteral("damaged")).size(), 1) << err;
    CommitServerBatch();
    // The server's pages in the file itself, not in its log only.
    ExecAsOutsideProgram(TempdbStd(), "PRAGMA wal_checkpoint(TRUNCATE);");

    m_holder.write("UPDATE REALTIMEROOM SET RMSTATE = 4 WHERE BUILD = 2;\nSELECT 'written';\n.quit\n");
    ASSERT_TRUE(m_holder.waitForFinished(10000));
    out += m_holder.readAllStandardOutput();
    EXPECT_TRUE(out.contains("written")) << out.constData() << m_holder.readAllStandardError().constData();
    CRoom *room = m_server->m_hotel.FindRoom(2, 1, 2);
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return room->m_polledPmsState == 4; }, 5000));
    CommitServerBatch();
    EXPECT_EQ(Count(TempdbStd(), "SELECT count(*) FROM REALTIMEROOM"), 13);
    EXPECT_EQ(Count(TempdbStd(), "SELECT count(*) FROM REALTIMEROOM WHERE RMSTATE = 4"), 3);
    EXPECT_EQ(Count(TempdbStd(), "SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'"), 1);
}

// tempdb.db as a link to the server's own database or to the backup the
// first-start repair restores from: emptying it would drop the hotel's
// tables. The name is set aside and the file it leads to kept whole. A link
// to a place of its own (a RAM disk, say) is used as it is.
struct TempdbLink {
    const char *name;
    const char *target;    // relative to the working directory
    bool relative;         // the link names its target relative to itself
    bool hard;
    bool setAside;
};

class TempdbLinkTest : public TempdbFileTest, public ::testing::WithParamInterface<TempdbLink> {};

TEST_P(TempdbLinkTest, OnlyALinkToTheServersOwnDatabaseIsSetAside)
{
    const TempdbLink &link = GetParam();
    InstallSeed(QStringLiteral("velto.bak"));
    ASSERT_TRUE(QDir(Path()).mkpath(QStringLiteral("ramdisk")));
    const QString target = Path(QLatin1String(link.target));
    if (!QFile::exists(target))
        ExecAsOutsideProgram(target.toStdString(), kLastRun);
    const auto tables = [](const QString &file) {
        return Count(file.toStdString(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    };
    const int veltoTables = tables(Path(QStringLiteral("velto.db")));
    const int users = Count(Path(QStringLiteral("velto.db")).toStdString(), "SELECT count(*) FROM sysoptions");
    const int backupTables = tables(Path(QStringLiteral("velto.bak")));
    ASSERT_GT(veltoTables, 3);
    ASSERT_GT(users, 0);
    if (link.hard)
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(Tempdb()).constData()), 0);
    else
        ASSERT_TRUE(QFile::link(link.relative ? QLatin1String(link.target) : target, Tempdb()));

    const std::string err = StartTellingStderr();
    ExpectServingFromTheNewFile();
    EXPECT_EQ(tables(Path(QStringLiteral("velto.db"))), veltoTables) << err;
    EXPECT_EQ(Count(Path(QStringLiteral("velto.db")).toStdString(), "SELECT count(*) FROM sysoptions"), users);
    EXPECT_EQ(tables(Path(QStringLiteral("velto.bak"))), backupTables);
    const QStringList aside = SetAside(QStringLiteral("damaged"));
    if (link.setAside) {
        ASSERT_EQ(aside.size(), 1) << err;
        const QFileInfo name(Path(aside.front()));
        EXPECT_EQ(name.isSymLink(), !link.hard);
        EXPECT_FALSE(QFileInfo(Tempdb()).isSymLink());
        ExpectLine(err, TempdbStd() + " is " + QFileInfo(target).fileName().toStdString() + " under another name (" +
                            (link.hard ? "a hard link of it" : "a symbolic link to it") + "); the name is set aside as " +
                            name.filePath().toStdString());
    } else {
        EXPECT_TRUE(aside.isEmpty()) << err;
        EXPECT_TRUE(QFileInfo(Tempdb()).isSymLink());
        EXPECT_EQ(Count(target.toStdString(), "SELECT count(*) FROM REALTIMEROOM"), 13);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TempdbLinkTest,
                         ::testing::Values(TempdbLink{"SymbolicToVelto", "velto.db", false, false, true},
                                           TempdbLink{"RelativeToVelto", "velto.db", true, false, true},
                                           TempdbLink{"HardToVelto", "velto.db", false, true, true},
                                           TempdbLink{"SymbolicToBackup", "velto.bak", false, false, true},
                                           TempdbLink{"SymbolicToARamDisk", "ramdisk/tempdb.db", false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });
