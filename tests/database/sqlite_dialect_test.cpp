// Every SQL Server form the program sends, through the compatibility step and
// against a real SQLite file.
#include "database_fixture.h"

#include "database/sqlite_dialect.h"
#include "platform/gbk.h"
#include "support/stderr_capture.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using database::SqliteDialect;
using database::SqliteStatement;
using Kind = SqliteStatement::Kind;

// The live-room table in the SQL Server form the program sends, with IDENTITY and ON [PRIMARY].
// Several tests share this constant so they all send the same text. The translation in the first
// case table turns IDENTITY (1, 1) into INTEGER PRIMARY KEY AUTOINCREMENT and drops ON [PRIMARY].
const char kCreateLiveRooms[] =
    "CREATE TABLE ##REALTIMEROOM ([INDEX] [int] IDENTITY (1, 1) NOT NULL ,[BUILD] [tinyint] NOT NULL ,[FLOOR] [tinyint] NOT NULL ,"
    "[ROOMNUM] [tinyint] NOT NULL ,[CLEAN] [tinyint] NOT NULL ,[DND] [tinyint] NOT NULL ,[RMSTATE] [tinyint] NOT NULL,"
    "[CHECKOUT] [tinyint] NOT NULL,[SERVICE] [tinyint] NOT NULL,[CALL] [tinyint] NOT NULL,[CARDIN] [tinyint] NOT NULL,"
    "[DOOR] [tinyint] NOT NULL) ON [PRIMARY]";

// One room at building 1, floor 2, room 3 with RMSTATE 1. The two literals join with no space
// before values, as the program sends it. The restore test later reads RMSTATE 1 back to show that
// live rooms outlive a restore.
const char kInsertLiveRoom[] =
    "insert into ##REALTIMEROOM(BUILD, FLOOR, ROOMNUM, CLEAN, DND, RMSTATE, CHECKOUT, SERVICE,CALL, CARDIN, DOOR)"
    "values(1, 2, 3, 0, 0, 1, 0, 0, 0, 0, 0)";

// Each input must come back as a plain Query whose text matches exactly. ## becomes tempdb. in
// names and in -- comments, but not inside quoted literals. In "set a='#'#" the literal '#' closes
// before the last #, and a lone # stays. An unclosed literal keeps everything after its quote
// unchanged.
TEST(SqliteDialectTranslate, RewritesOnlyOutsideLiterals)
{
    // One translation check: the SQL Server text and the exact SQLite text expected for it.
    struct Case {
        const char *in;
        const char *out;
    };
    // Traces from the cases: ###T pairs the first two # and keeps the third, giving tempdb.#T, and
    // ####T gives tempdb.tempdb.T. In CREATE INDEX the prefix moves onto the index name and leaves
    // the table bare. TOP 16 is dropped, SELECT is upper-cased, and " LIMIT 16" goes after the
    // order by. The leading space and the trailing ";\r\n" of the top(3) case are trimmed. "topic"
    // and a TOP inside a literal stay as they are.
    const Case cases[] = {
        {"select RMSTATE from ##REALTIMEROOM where BUILD=1", "select RMSTATE from tempdb.REALTIMEROOM where BUILD=1"},
        {"insert into t(a) values('##REALTIMEROOM')", "insert into t(a) values('##REALTIMEROOM')"},
        {"insert into t(a) values('it''s ##X') -- ##Y", "insert into t(a) values('it''s ##X') -- tempdb.Y"},
        {"update ##T set a='##', b='x''##'##U where c=##V", "update tempdb.T set a='##', b='x''##'tempdb.U where c=tempdb.V"},
        {"update ##T set a='#'#", "update tempdb.T set a='#'#"},
        {"update ##T set a='open ##X", "update tempdb.T set a='open ##X"},
        {"update ##a set b=##b,c=##c,d=##d,e=##e,f=##f,g=##g,h=##h,i=##i,j='##'",
         "update tempdb.a set b=tempdb.b,c=tempdb.c,d=tempdb.d,e=tempdb.e,f=tempdb.f,g=tempdb.g,h=tempdb.h,i=tempdb.i,j='##'"},
        {"CREATE TABLE ##T ([I] [int] IDENTITY (1, 1) NOT NULL ,[B] [tinyint] NOT NULL) ON [PRIMARY]",
         "CREATE TABLE tempdb.T ([I] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL ,[B] [tinyint] NOT NULL)"},
        {"CREATE INDEX IX_R ON ##REALTIMEROOM (BUILD, FLOOR, ROOMNUM)",
         "CREATE INDEX tempdb.IX_R ON REALTIMEROOM (BUILD, FLOOR, ROOMNUM)"},
        // Runs of # taken in pairs from the left; a lone # stays.
        {"update ###T set a=1", "update tempdb.#T set a=1"},
        {"update ####T set a=1", "update tempdb.tempdb.T set a=1"},
        {"select * from #x, ##y, #", "select * from #x, tempdb.y, #"},
        {"insert into ##a select * from ##b##", "insert into tempdb.a select * from tempdb.btempdb."},
        {"##", "tempdb."},
        {"select * from sysoptions where Optioncode=1", "select * from sysoptions where Optioncode=1"},
        {"UpdateSysOptions 16,1,'0'", "UPDATE sysoptions SET Disabled=1, Value='0' WHERE Optioncode=16"},
        {"exec UpdateSysOptions 2, 0, 'a''b'", "UPDATE sysoptions SET Disabled=0, Value='a''b' WHERE Optioncode=2"},
        // SQL Server's row limit is SQLite's LIMIT at the end.
        {"select TOP 16 * from event_msg_list\r\nwhere\r\nMSG_INDEX > 5\r\norder by MSG_INDEX",
         "SELECT * from event_msg_list\r\nwhere\r\nMSG_INDEX > 5\r\norder by MSG_INDEX LIMIT 16"},
        {" SELECT top(3) a from ##T where b = 'TOP 9' order by a ;\r\n",
         "SELECT a from tempdb.T where b = 'TOP 9' order by a LIMIT 3"},
        {"select topic from t", "select topic from t"},
        {"select * from t where a = 'select TOP 1'", "select * from t where a = 'select TOP 1'"},
    };
    // Every failure message carries the input, so one broken case among many is easy to find.
    for (const Case &c : cases) {
        // The input goes in as UTF-8. Both the kind and the rewritten text are compared.
        const SqliteStatement statement = SqliteDialect::Translate(QString::fromUtf8(c.in));
        EXPECT_EQ(statement.kind, Kind::Query) << c.in;
        EXPECT_EQ(statement.sql.toStdString(), c.out) << c.in;
    }
}

// BACKUP and RESTORE become actions that carry the file path and the database name. Doubled quotes
// in the path are undone, so 'O''Brien.bak' gives O'Brien.bak, while backslashes stay as written.
// The MOVE clauses do not change the path. The login and use statements become Ignored, with an
// empty path.
TEST(SqliteDialectTranslate, RecognisesActions)
{
    struct Case {
        const char *in;
        Kind kind;
        const char *path;
    };
    const Case cases[] = {
        {"BACKUP DATABASE velto\r\nTO DISK ='/srv/velto20160511-093005.bak'", Kind::Backup, "/srv/velto20160511-093005.bak"},
        {"RESTORE  DATABASE velto\r\nFROM DISK ='/run\\velto.bak'\r\nWITH MOVE 'velto_data' TO '/run\\velto.mdf',\r\n"
         "MOVE 'velto_log' TO '/run\\velto.ldf'\r\n", Kind::Restore, "/run\\velto.bak"},
        {"RESTORE DATABASE velto FROM DISK ='/a/O''Brien.bak' WITH REPLACE", Kind::Restore, "/a/O'Brien.bak"},
        {"use velto", Kind::Ignored, ""},
        {"EXEC sp_addlogin 'velto', 'qubra', 'velto'", Kind::Ignored, ""},
        {"EXEC sp_change_users_login 'Update_One', 'velto', 'velto'", Kind::Ignored, ""},
    };
    for (const Case &c : cases) {
        const SqliteStatement statement = SqliteDialect::Translate(QString::fromUtf8(c.in));
        EXPECT_EQ(statement.kind, c.kind) << c.in;
        EXPECT_EQ(statement.path.toStdString(), c.path) << c.in;
        // The database name is checked only for backup and restore, because these cases expect
        // nothing of it for ignored statements.
        if (c.kind != Kind::Ignored) {
            EXPECT_EQ(statement.database.toStdString(), "velto");
        }
    }
}

// Each test here starts from the installed seed, opened the way a server run opens it. The ASSERT
// in SetUp stops the test when that open fails.
class DialectFileTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        InstallSeed();
        ASSERT_TRUE(OpenServer()) << m_db.GetLastErrorText();
    }
};

// The statements in the program's own texts, in the order a server run
// sends them, with what each must leave behind.
TEST_F(DialectFileTest, ProgramStatementsRun)
{
    // One statement from the program and the affected count it must report.
    struct Case {
        std::string sql;
        // 0 is expected for table and index creation and for ignored statements. A positive count
        // is the number of rows written.
        int affected; // -1: a result set
    };
    // The order matters: the live-room table exists before its index, and its row before the
    // updates to it. The tblsystemp and tbltemp updates must change no row. UpdateSysOptions 16
    // must change exactly one row, so Optioncode 16 has to be in the seed. The second lock_log
    // insert writes its date without zero padding.
    const Case cases[] = {
        {"select MAX(MSG_INDEX) as RET from event_msg_list", -1},
        {kCreateLiveRooms, 0},
        {"CREATE INDEX IX_REALTIMEROOM_ROOM ON ##REALTIMEROOM (BUILD, FLOOR, ROOMNUM)", 0},
        {"select col_length('room_ip_list', 'RMNAME')", -1},
        {"select * from room_ip_list\r\nwhere\r\nBUILD_NUM=1 and FLOOR_NUM = 2 and ROOM_NUM =3", -1},
        {kInsertLiveRoom, 1},
        {"select col_length('build_name', 'BDNAME')", -1},
        {"select * from build_name\r\nwhere\r\nBUILD_NUM=1", -1},
        {"Insert into event_msg_list(build_num, floor_num, room_num, msg_type, msg_title, card_sn, card_id)"
         "values(1, 2, 3, 3, '紧急呼叫', 0, 0)", 1},
        {"update ##REALTIMEROOM set\r\nCALL =1\r\nwhere build = 1 and floor = 2 and roomnum =3\r\n", 1},
        {"update ##REALTIMEROOM set\r\nRMSTATE =2\r\nwhere build = 1 and floor = 2 and roomnum =3\r\n", 1},
        {"select RMSTATE from ##REALTIMEROOM where BUILD=1 and FLOOR =2  and ROOMNUM =3", -1},
        {"Insert into fengji_his(build_num, floor_num, room_num, fengji_halt, fengji_ctrl, fengji_speed, temp_sensor, "
         "set_temp, cur_temp, value_state, comm_state, season_mode, fengji_id)"
         "values(1, 2, 3, 0, 1, 2, 1, 24, 26, 1, 0, 1, 0)", 1},
        {"Insert into lock_log(cardnum, cardtype, time, build, floor, room)values(-5, 1, '2016-05-11 08:03:09',1, 2, 3)", 1},
        {"Insert into lock_log(cardnum, cardtype, time, build, floor, room)values(7, 2, '2016-5-11 9:7:3',1, 2, 3)", 1},
        {"select * from tblsystemp where bandid =0 and unitband=1 and floorband =2  and roomband =3", -1},
        {"update tblsystemp set\r\ntypeid =2\r\nwhere bandid =0 and unitband = 1 and floorband = 2 and roomband =3\r\n", 0},
        {"update tbltemp set\r\nisstatus =3, dimhign=1, dimcentre=2, dimlow=3, coldhign=4, coldcentre=5, coldlow=6\r\n"
         "where unitband = 1 and floorband = 2 and roomband=3 and bandid = 0\r\n", 0},
        {"Insert into user_password(user_name, password, group_id, user_type, build_num, floor_num, canschemeset, "
         "canctrlroomfengji, canlistmsg, canprint, canviewreport, cansystemadmin, canviewroomstate, canviewrealstate, "
         "canctrlroomstate,  canuserman, canviewlog, canviewfloor)\r\n"
         "values('admin','pw',0, 0,0,0,1,1,1,1,1,1,1,1,1,1,1,1)\r\n", 1},
        {"select * from user_password\r\nwhere\r\nUSER_NAME ='admin'\r\n", -1},
        {"Select * from user_password\r\nwhere\r\nuser_name = 'Admin' and password = 'pw'", -1},
        {"update user_password set\r\nPASSWORD ='new', canschemeset=1, canctrlroomfengji=1, canlistmsg=1, canprint=1, "
         "canviewreport=1, cansystemadmin=1, canviewroomstate=1, canviewrealstate=1, canctrlroomstate=1,  canuserman=1, "
         "canviewlog=1, canviewfloor=1\r\nwhere user_name = 'admin'\r\n", 1},
        {"select * from user_group \r\nwhere\r\nGROUP_TYPE=0", -1},
        {"Insert into system_run_log(msg_title, msg_content, msg_type)values('用户登录', 'admin登录服务器', 1)", 1},
        {"Insert into room_ip_list(build_num, floor_num, room_num, rmname, ip_addr)\r\nvalues(1, 2,3,'A301', 0)\r\n", 1},
        {"update room_ip_list set\r\nip_addr =16909060\r\nwhere build_num = 1 and floor_num = 2 and room_num =3\r\n", 1},
        {"Select * from room_ip_list where RMNAME = 'a301'", -1},
        {"Select * from room_ip_list\r\nwhere\r\nbuild_num = 1 and floor_num = 2 and room_num =3", -1},
        {"update room_ip_list set\r\nip_addr2 =16909061\r\nwhere build_num = 1 and floor_num = 2 and room_num =3\r\n", 1},
        {"Select RMNAME from room_ip_list\r\nwhere\r\nbuild_num = 1 and floor_num = 2 and room_num =3", -1},
        {"update room_ip_list set\r\nrmname ='A302'\r\nwhere build_num = 1 and floor_num = 2 and room_num =3\r\n", 1},
        {"update room_ip_list set\r\naddr =7\r\nwhere build_num = 1 and floor_num = 2 and room_num =3\r\n", 1},
        {"Insert into room_ip_list(build_num, floor_num, room_num, ip_addr)\r\nvalues(1, 2,4,16909060)\r\n", 1},
        {"Insert into room_ip_list(build_num, floor_num, room_num, ip_addr2, ip_addr)\r\nvalues(1, 2,5,16909061,0)\r\n", 1},
        {"Insert into room_ip_list(build_num, floor_num, room_num, addr, ip_addr)\r\nvalues(1, 2,6,9, 0)\r\n", 1},
        {"Insert into build_name(build_num, BDNAME)\r\nvalues(1, '主楼')\r\n", 1},
        {"Select BDNAME from build_name\r\nwhere\r\nbuild_num = 1", -1},
        {"update build_name set\r\nBDNAME ='东楼'\r\nwhere build_num = 1\r\n", 1},
        {"select * from event_msg_list\r\nwhere\r\nMSG_INDEX > 0", -1},
        {"UpdateSysOptions 16,1,'0'", 1},
        {"use velto", 0},
        {"EXEC sp_addlogin 'velto', 'qubra', 'velto'", 0},
        {"EXEC sp_change_users_login 'Update_One', 'velto', 'velto'", 0},
    };
    // A fresh recordset per statement. affected starts at -2, a value no case expects, so a count
    // that is never written shows up as a mismatch.
    for (const Case &c : cases) {
        CADOMyRecordset recordset(&m_db);
        int affected = -2;
        ASSERT_TRUE(recordset.Exec(c.sql, &affected)) << c.sql << "\n" << recordset.GetLastErrorText();
        EXPECT_EQ(affected, c.affected) << c.sql;
    }
    // RMSTATE reads 2 because the second of the two updates set it.
    EXPECT_EQ(QueryField("select RMSTATE from ##REALTIMEROOM where BUILD=1 and FLOOR =2  and ROOMNUM =3", "RMSTATE"), "2");
    EXPECT_EQ(QueryField("select * from ##REALTIMEROOM", "CALL"), "1");
    // INDEX is 1: the first value of the identity column after the translated AUTOINCREMENT.
    EXPECT_EQ(QueryField("select * from ##REALTIMEROOM", "INDEX"), "1");
    // The sequence inserts into event_msg_list once, and the maximum index read back is 1.
    EXPECT_EQ(QueryField("select MAX(MSG_INDEX) as RET from event_msg_list", "RET"), "1");
    // The sequence inserts RMNAME as 'A301' and updates it to 'A302', yet the lookup with 'a302'
    // finds room 3, so the comparison must ignore case.
    EXPECT_EQ(QueryField("Select * from room_ip_list where RMNAME = 'a302'", "room_num"), "3");
    EXPECT_EQ(QueryField("select * from sysoptions where Optioncode=16", "Disabled"), "1");
    // The first lock_log row's time comes back exactly as written, '2016-05-11 08:03:09'.
    EXPECT_EQ(QueryField("select * from lock_log", "time"), "2016-05-11 08:03:09");
    EXPECT_EQ(QueryField("Select * from room_ip_list where RMNAME = 'a302'", "addr"), "7");
    EXPECT_EQ(QueryField("Select * from room_ip_list where RMNAME = 'a302'", "ip_addr2"), "16909061");
    // Rooms 3, 4, 5 and 6 were inserted, giving four rows.
    EXPECT_EQ(QueryField("select count(*) as n from room_ip_list", "n"), "4");
    EXPECT_EQ(QueryField("select BDNAME from build_name where build_num = 1", "BDNAME"), "东楼");
    EXPECT_EQ(QueryField("select PASSWORD from user_password where user_name = 'admin'", "PASSWORD"), "new");
}

// col_length gives one row in every case. The value is NULL only when the table or the column is
// missing, and names match regardless of case.
TEST_F(DialectFileTest, ColumnLengthIsNullForAMissingColumn)
{
    // This table has no RMNAME column, which gives the NULL case for a table that does exist.
    MustExec("create table old_rooms (BUILD_NUM int, IP_ADDR int)");
    MustExec(kCreateLiveRooms);
    struct Case {
        const char *sql;
        bool null;
    };
    const Case cases[] = {
        {"select col_length('room_ip_list', 'RMNAME')", false},
        {"select col_length('ROOM_IP_LIST', 'rmname')", false},
        {"select col_length('old_rooms', 'RMNAME')", true},
        {"select col_length('no_table', 'RMNAME')", true},
        {"select col_length('##REALTIMEROOM', 'RMSTATE')", false},
    };
    for (const Case &c : cases) {
        CADOMyRecordset recordset(&m_db);
        ASSERT_TRUE(recordset.Exec(c.sql)) << c.sql;
        ASSERT_EQ(recordset.GetRecordCount(), 1) << c.sql;
        // The value is read by position, because the query gives its column no name.
        EXPECT_EQ(recordset.IsFieldNull(0), c.null) << c.sql;
    }
}

// Five events are inserted. The TOP 2 query over MSG_INDEX > 1 must return indexes 2 and 3 in
// order, which holds when these rows take indexes 1 to 5.
TEST_F(DialectFileTest, SelectTopReadsTheFirstRowsInTheirOrder)
{
    for (int i = 0; i < 5; ++i)
        MustExec("Insert into event_msg_list(build_num, floor_num, room_num, msg_type, msg_title, card_sn, card_id)"
                 "values(1, 2, 3, 11, '房门打开', 0, 0)");
    CADOMyRecordset recordset(&m_db);
    ASSERT_TRUE(recordset.Exec("select TOP 2 * from event_msg_list\r\nwhere\r\nMSG_INDEX > 1\r\norder by MSG_INDEX"))
        << recordset.GetLastErrorText();
    std::vector<std::string> indexes;
    for (; !recordset.IsEof(); recordset.MoveNext())
        indexes.push_back(recordset.GetFieldString("MSG_INDEX"));
    // The extra parentheses keep the braced list from splitting the macro's arguments at its
    // comma.
    EXPECT_EQ(indexes, (std::vector<std::string>{"2", "3"}));
}

// Optioncode 99 has no row, so its update changes nothing and adds no row. Row 1 takes the value
// '2'.
TEST_F(DialectFileTest, UpdateSysOptionsChangesOnlyAnExistingRow)
{
    EXPECT_EQ(MustExec("UpdateSysOptions 1,0,'2'"), 1);
    EXPECT_EQ(MustExec("UpdateSysOptions 99,0,'2'"), 0);
    EXPECT_EQ(QueryField("select * from sysoptions where Optioncode=1", "Value"), "2");
}

// A second CREATE of the same global temporary table fails, as it would for a second server on one
// SQL Server.
TEST_F(DialectFileTest, LiveRoomTableCanBeCreatedOncePerRun)
{
    MustExec(kCreateLiveRooms);
    CADOMyRecordset recordset(&m_db);
    EXPECT_FALSE(recordset.Exec(kCreateLiveRooms)); // as a second server on one SQL Server
    // The table goes into one tempdb.db beside the database, not into a file of its own.
    EXPECT_FALSE(QFile::exists(Path("velto.db-REALTIMEROOM")));
    EXPECT_TRUE(QFile::exists(Path("tempdb.db")));
}

// The backup is made while a select on the same connection is still being read. The test then
// checks the copy with sqlite3 directly.
TEST_F(DialectFileTest, BackupIsAConsistentCopyWhileInUse)
{
    MustExec("Insert into event_msg_list(build_num, floor_num, room_num, msg_type, msg_title, card_sn, card_id)"
             "values(1, 2, 3, 11, '房门打开', 0, 0)");
    CADOMyRecordset open(&m_db); // a result still being read
    ASSERT_TRUE(open.Exec("select * from event_msg_list"));
    const std::string target = PathStd("velto20160511-093005.bak");
    // A backup reports 0 affected rows, and making it again over the same file succeeds.
    EXPECT_EQ(MustExec("BACKUP DATABASE velto\r\nTO DISK ='" + target + "'"), 0);
    EXPECT_EQ(MustExec("BACKUP DATABASE velto\r\nTO DISK ='" + target + "'"), 0); // replaces
    sqlite3 *copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(copy, "select msg_title from event_msg_list", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The stored title is compared with the insert's literal run through Utf8FromGbk.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
              platform::Utf8FromGbk("房门打开"));
    sqlite3_finalize(statement);
    sqlite3_close(copy);

    CADOMyRecordset failing(&m_db);
    // A target in a folder that does not exist makes the statement fail.
    EXPECT_FALSE(failing.Exec("BACKUP DATABASE velto\r\nTO DISK ='" + PathStd("missing/dir.bak") + "'"));
}

// The backup is taken before the 'later' row is added. After the restore, neither this connection
// nor a sibling opened before it sees that row.
TEST_F(DialectFileTest, OperatorRestoreReplacesTheLiveDatabase)
{
    const std::string backup = PathStd("before.bak");
    MustExec("BACKUP DATABASE velto\r\nTO DISK ='" + backup + "'");
    MustExec("Insert into build_name(build_num, BDNAME)\r\nvalues(1, 'later')\r\n");
    MustExec(kCreateLiveRooms);
    MustExec(kInsertLiveRoom);
    // A second connection, open across the restore, must see the restored data too.
    CADODatabase other; // a second connection, as the poller's
    ASSERT_TRUE(other.OpenSibling(m_db));

    EXPECT_EQ(MustExec("RESTORE DATABASE velto FROM DISK ='" + backup + "' WITH REPLACE"), 0);
    CADOMyRecordset recordset(&m_db);
    ASSERT_TRUE(recordset.Exec("select * from build_name"));
    EXPECT_EQ(recordset.GetRecordCount(), 0);
    CADOMyRecordset seen(&other);
    ASSERT_TRUE(seen.Exec("select * from build_name"));
    EXPECT_EQ(seen.GetRecordCount(), 0);
    // The room row was added after the backup and is still there, because the live rooms are kept
    // in tempdb and not in the database the backup covers.
    EXPECT_EQ(QueryField("select * from ##REALTIMEROOM", "RMSTATE"), "1") << "the live rooms are not in the backup";
    // After the restore the journal mode is still WAL.
    EXPECT_EQ(QueryField("pragma journal_mode", "journal_mode"), "wal");

    // 8192 bytes of 'x' make a file that is not a database.
    QFile bad(Path("bad.bak"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8192, 'x'));
    bad.close();
    CADOMyRecordset failing(&m_db);
    EXPECT_FALSE(failing.Exec("RESTORE DATABASE velto FROM DISK ='" + PathStd("bad.bak") + "'"));
    EXPECT_FALSE(failing.Exec("RESTORE DATABASE velto FROM DISK ='" + PathStd("none.bak") + "'"));
    // After both failed restores the seed's value for Optioncode 13 is still there, so a failed
    // restore leaves the database as it was.
    EXPECT_EQ(QueryField("select * from sysoptions where Optioncode=13", "Value"), "180");
}

// A restore passes the whole database through velto.db-wal: a backup of
// some tens of MB, made as the seed with event history beside it.
class LargeRestoreTest : public DialectFileTest {
protected:
    // 8000 blobs of 4000 random bytes, about one page each, come to about 32 MB. This is why SetUp
    // requires the file to be over 30 MB.
    static constexpr int kHistoryRows = 8000; // of about one page each: 32 MB

    // large.bak is made from the seed with a history table added. The server connection is then
    // closed and opened again.
    void SetUp() override
    {
        DialectFileTest::SetUp();
        InstallSeed(QStringLiteral("large.bak"));
        sqlite3 *backup = nullptr;
        ASSERT_EQ(sqlite3_open(PathStd(QStringLiteral("large.bak")).c_str(), &backup), SQLITE_OK);
        // The recursive CTE counts from 1 to kHistoryRows, and the INSERT adds one randomblob row
        // per number.
        const std::string fill = "CREATE TABLE history (entry blob); "
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(kHistoryRows) + ") INSERT INTO history SELECT randomblob(4000) FROM n;";
        EXPECT_EQ(sqlite3_exec(backup, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(backup);
        sqlite3_close(backup);
        ASSERT_GT(QFileInfo(Path(QStringLiteral("large.bak"))).size(), 30 * 1024 * 1024);
        // Opened again as at every start but the first: on a velto.db that
        // is in WAL mode already.
        m_db.Close();
        ASSERT_TRUE(OpenServer()) << m_db.GetLastErrorText();
    }

    // A restore of the large backup, which must report 0 affected rows.
    void Restore() { EXPECT_EQ(MustExec("RESTORE DATABASE velto FROM DISK ='" + PathStd(QStringLiteral("large.bak")) + "' WITH REPLACE"), 0); }
    // QFileInfo reports 0 for a missing file, so a log that has been removed also counts as within
    // the limit.
    qint64 LogSize() const { return QFileInfo(Path(QStringLiteral("velto.db-wal"))).size(); }
};

// After the restore, the log must be no larger than the dialect's limit, and all history rows must
// have arrived.
TEST_F(LargeRestoreTest, LeavesTheLogFileAtItsUsualSize)
{
    Restore();
    EXPECT_LE(LogSize(), SqliteDialect::kLogSizeLimit);
    EXPECT_EQ(QueryField("select count(*) as n from history", "n"), std::to_string(kHistoryRows));
}

// An outside program reading velto.db through the restore keeps the log from
// being taken in; the restore does not wait for it, and the server's next
// commits after it has gone cut the log back.
TEST_F(LargeRestoreTest, LogHeldByAReaderIsCutBackByTheNextCommits)
{
    // An outside connection opens a read transaction and keeps it open through the restore.
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open(PathStd(QStringLiteral("velto.db")).c_str(), &reader), SQLITE_OK);
    // BEGIN alone takes no snapshot; the SELECT does, and that snapshot is what holds the log.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sysoptions;", nullptr, nullptr, nullptr), SQLITE_OK);
    StderrCapture stderrLines;
    Restore();
    const std::string told = stderrLines.Stop();
    // The restore says on stderr that the log will be cut back later, and it does not wait for the
    // reader.
    EXPECT_NE(told.find("velto.db-wal is truncated later"), std::string::npos) << told;
    EXPECT_GT(LogSize(), SqliteDialect::kLogSizeLimit) << "the reader let the checkpoint through";
    // Ending the read transaction and closing the reader frees the log.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    // Two ordinary inserts, the next commits after the reader is gone, must bring the log back
    // under the limit.
    for (int write = 0; write < 2; ++write)
        MustExec("Insert into event_msg_list(build_num, floor_num, room_num, msg_type) values(1, 2, 3, 11)");
    EXPECT_LE(LogSize(), SqliteDialect::kLogSizeLimit);
    EXPECT_EQ(QueryField("select count(*) as n from history", "n"), std::to_string(kHistoryRows));
}

// The repair path of a first start: the program's login is refused, the
// administrator restores velto.bak (named Windows-style), and the program's
// login then works.
TEST_F(DatabaseTest, FirstStartRepairRestoresTheSeed)
{
    // The seed is installed under the name velto.bak, which leaves the program's own login
    // refused. An sa login still opens.
    InstallSeed(QStringLiteral("velto.bak"));
    ASSERT_FALSE(OpenServer());
    ASSERT_EQ(m_db.GetLastError(), database::kErrLoginRefused);
    ASSERT_TRUE(m_db.Open("Driver={SQL Server};Server=127.0.0.1;Uid=sa;Pwd=secret;"));
    const std::string dir = PathStd();
    // The administrator's statements in order: a restore with Windows-style backslash paths, then
    // three statements that are ignored. Only the restore changes anything.
    const std::string statements[] = {
        "RESTORE  DATABASE velto\r\nFROM DISK ='" + dir + "\\velto.bak'\r\nWITH MOVE 'velto_data' TO '" + dir +
            "\\velto.mdf',\r\nMOVE 'velto_log' TO '" + dir + "\\velto.ldf'\r\n",
        "use velto",
        "EXEC sp_addlogin 'velto', 'qubra', 'velto'",
        "EXEC sp_change_users_login 'Update_One', 'velto', 'velto'",
    };
    for (const std::string &sql : statements)
        MustExec(sql);
    m_db.Close();
    // The program's login now works, and Optioncode 15 reads 40, the value restored from the seed.
    ASSERT_TRUE(m_db.Open("Driver={SQL Server};Server=.;Uid=velto;Pwd=qubra;")) << m_db.GetLastErrorText();
    EXPECT_EQ(QueryField("select * from sysoptions where Optioncode=15", "Value"), "40");
}

// A server run starts with an empty tempdb, whatever the last run left.
TEST_F(DatabaseTest, ANewRunStartsWithoutLiveRooms)
{
    // A live-room table is left behind in tempdb.db by hand, as an earlier run would leave it.
    InstallSeed();
    sqlite3 *left = nullptr;
    ASSERT_EQ(sqlite3_open(PathStd("tempdb.db").c_str(), &left), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(left, "create table REALTIMEROOM (x int)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(left);
    ASSERT_TRUE(OpenServer());
    // Creating the table again succeeds with 0 affected rows, so the file from the earlier run was
    // not used as it was.
    EXPECT_EQ(MustExec(kCreateLiveRooms), 0);
}

// Which writes leave the group-commit batch: those whose target is a
// global temporary table, and no write that only mentions one.
TEST(DialectTest, WritesOfTemporaryTablesAreKnownByTheirTarget)
{
    // A statement is true only when the table it writes is a ## name, after INSERT [INTO], UPDATE
    // or DELETE [FROM]. Leading spaces are allowed. A ## inside a literal or a subquery does not
    // count, "updated" is not UPDATE, and CREATE TABLE is not counted as a write.
    const std::pair<const char *, bool> cases[] = {
        {"update ##REALTIMEROOM set\r\nDOOR =1\r\nwhere build = 1", true},
        {"  INSERT INTO ##REALTIMEROOM(BUILD)values(1)", true},
        {"insert ##T values(1)", true},
        {"delete from ##T where a = 1", true},
        {"DELETE ##T", true},
        {"select * from ##REALTIMEROOM", false},
        {"insert into event_msg_list(msg_title)values('##x')", false},
        {"update t set a = (select a from ##T)", false},
        {"updated ##T", false},
        {"CREATE TABLE ##T (a int)", false},
    };
    // Latin-1 is enough here, because every case is ASCII.
    for (const auto &[text, writes] : cases)
        EXPECT_EQ(SqliteDialect::WritesTemporaryTable(QString::fromLatin1(text)), writes) << text;
}

} // namespace
