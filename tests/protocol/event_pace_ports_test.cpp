// Event pushes at hotel scale: every new event row and every changed room of
// a burst reaches workstations whose sockets have a desktop's 64 KiB receive
// buffer, in order; and the rules the pace keeps (rows written while nobody
// is logged in are never pushed).
#include "report_fixture.h"
#include "workstation_fixture.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// 300 rooms in service, one building of 6 floors of 50.
constexpr int kFloors = 6, kRoomsPerFloor = 50, kRooms = kFloors * kRoomsPerFloor;
// SO_RCVBUF 32768, which Linux doubles: 78 event pushes or 28 room pushes.
constexpr int kDesktopReceiveBuffer = 32768;
// Line numbers of a pushed room's text: its emergency call and its door.
constexpr int kCallLine = 24, kDoorLine = 28;

std::string HotelConf()
{
    std::string text = "[Hotel]\nName=Burst\n[Layout]\n";
    for (int floor = 1; floor <= kFloors; ++floor)
        text += "item" + std::to_string(floor) + "=1 " + std::to_string(floor) + " " + std::to_string(kRoomsPerFloor) +
                "\n";
    return text;
}

int RoomIndex(int floor, int room) { return (floor - 1) * kRoomsPerFloor + room; }

struct States {
    int call, clean, dnd, door, laundry;
};

// What one workstation heard: the MSG_INDEX of each event push in arrival
// order, and the latest door and call lines of each room pushed.
struct Heard {
    std::vector<uint64_t> events;
    std::vector<std::pair<int, int>> rooms = std::vector<std::pair<int, int>>(kRooms, {-1, -1});

    void Take(const QByteArray &push)
    {
        const QList<QByteArray> lines = ReplyPayload(push).split('\n');
        if (ReplyCode(push) == 0x8B && lines.size() > 3) {
            events.push_back(lines[3].toULongLong());
        } else if (ReplyCode(push) == 0x87 && lines.size() > kDoorLine) {
            const int at = RoomIndex(lines[1].toInt(), lines[2].toInt());
            if (lines[0].toInt() == 1 && at >= 0 && at < kRooms)
                rooms[static_cast<size_t>(at)] = {lines[kDoorLine].toInt(), lines[kCallLine].toInt()};
        }
    }
    int RoomsShowing(int door, int call) const
    {
        return static_cast<int>(std::count(rooms.begin(), rooms.end(), std::pair{door, call}));
    }
};

} // namespace

class EventPaceTest : public WorkstationTest {
protected:
    void BeforeStart() override { WriteHotelConf(HotelConf()); }
    void SetUp() override
    {
        WorkstationTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(m_server->m_hotel.GetTotalRooms(), kRooms);
        m_roomUnits.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
        AddUser("alice", "pw1", 0);
        AddUser("bob", "pw2", 0);
    }
    // A workstation with a desktop's receive buffer, logged in.
    QUdpSocket &DesktopWorkstation(const std::string &name, const std::string &password)
    {
        QUdpSocket &ws = Workstation();
        ws.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kDesktopReceiveBuffer);
        EXPECT_EQ(Login(ws, name, password).size(), 2u);
        return ws;
    }
    // Rows as an outside program writes them, in one statement.
    void WriteRows(int count, int msgType, const char *title)
    {
        SeedExec("insert into event_msg_list(MSG_TYPE, MSG_TITLE) with recursive n(i) as (select 1 union all select i "
                 "+ 1 from n where i < " + std::to_string(count) + ") select " + std::to_string(msgType) + ", '" +
                 title + "' from n");
    }
    uint64_t HighestEventIndex() { return static_cast<uint64_t>(QueryInt("select max(MSG_INDEX) as v from event_msg_list")); }
    // One poll's answers: a full report from every room, all handled before
    // the next idle moment.
    void ReportsFromEveryRoom(const States &s)
    {
        for (int floor = 1; floor <= kFloors; ++floor)
            for (int room = 0; room < kRoomsPerFloor; ++room) {
                TestFrame frame = QuietFullReport(1, floor, room);
                frame.Set(45, static_cast<uint8_t>(s.call)).Set(46, static_cast<uint8_t>(s.clean));
                frame.Set(47, static_cast<uint8_t>(s.dnd)).Set(49, static_cast<uint8_t>(s.door));
                frame.Set(77, static_cast<uint8_t>(s.laundry));
                ASSERT_EQ(m_roomUnits.writeDatagram(frame.Bytes(), QHostAddress::LocalHost, ServerUdpPort()),
                          frame.Bytes().size());
            }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->m_rcuKnownCount >= m_reportsSent + kRooms; }, 20000));
        m_reportsSent += kRooms;
    }
    int m_reportsSent = 0;
};

// Each burst is read between the monitor's passes, as a workstation reads
// while the server works: every event row arrives once, oldest first, and
// every room's latest state, at both workstations alike.
TEST_F(EventPaceTest, EveryRowAndEveryChangedRoomOfABurstReachesDesktopWorkstations)
{
    QUdpSocket &alice = DesktopWorkstation("alice", "pw1");
    QUdpSocket &bob = DesktopWorkstation("bob", "pw2");
    const struct {
        const char *burst;
        States reported;
        int rowsPerRoom;
    } bursts[] = {
        {"every door opens", {0, 0, 0, 1, 0}, 1},
        {"five changes in every room", {1, 1, 1, 0, 1}, 5},
    };
    for (const auto &b : bursts) {
        const uint64_t from = HighestEventIndex();
        ReportsFromEveryRoom(b.reported);
        Heard heard[2];
        const auto everything = [&](const Heard &h) {
            return h.events.size() >= static_cast<size_t>(b.rowsPerRoom * kRooms) &&
                   h.RoomsShowing(b.reported.door, b.reported.call) == kRooms;
        };
        const bool done = QTest::qWaitFor([&] {
            Pass();
            for (const QByteArray &push : Drain(alice))
                heard[0].Take(push);
            for (const QByteArray &push : Drain(bob))
                heard[1].Take(push);
            return everything(heard[0]) && everything(heard[1]);
        }, 30000);
        for (int i = 0; i < 3; ++i)
            Pass();
        for (const QByteArray &push : Drain(alice))
            heard[0].Take(push);
        for (const QByteArray &push : Drain(bob))
            heard[1].Take(push);
        EXPECT_TRUE(done) << b.burst;
        ASSERT_EQ(HighestEventIndex(), from + static_cast<uint64_t>(b.rowsPerRoom * kRooms)) << b.burst;
        std::vector<uint64_t> expected;
        for (uint64_t index = from + 1; index <= HighestEventIndex(); ++index)
            expected.push_back(index);
        for (const Heard &h : heard) {
            EXPECT_EQ(h.events.size(), expected.size()) << b.burst;
            EXPECT_TRUE(h.events == expected) << b.burst << ": not every row once, in order";
            EXPECT_EQ(h.RoomsShowing(b.reported.door, b.reported.call), kRooms) << b.burst;
        }
        EXPECT_EQ(m_server->m_lastEventIndex, HighestEventIndex());
    }
}

// Rows a pass leaves for later bring the next passes themselves: the event
// loop, left alone, pushes them all (only a slow check wakes it otherwise).
TEST_F(EventPaceTest, RowsLeftForLaterKeepThePassesComing)
{
    QUdpSocket &alice = Workstation();
    alice.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    ASSERT_EQ(Login(alice, "alice", "pw1").size(), 2u);
    constexpr int kRows = 500;
    const uint64_t from = HighestEventIndex();
    WriteRows(kRows, 5, "x");
    m_server->m_newEvent = 1;

    const int holds = std::exchange(m_server->m_monitorHolds, 0); // the event loop's own passes
    QEventLoop loop;
    QTimer check; // a wake a second: far too few passes on its own
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (m_server->m_lastEventIndex == from + kRows)
            loop.quit();
    });
    check.start(1000);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    m_server->m_monitorHolds = holds;

    Heard heard;
    for (const QByteArray &push : Drain(alice))
        heard.Take(push);
    ASSERT_EQ(heard.events.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(heard.events.front(), from + 1);
    EXPECT_EQ(heard.events.back(), from + kRows);
    EXPECT_EQ(m_server->m_newEvent, 0);
}

// More rows than a pass pushes, written while nobody is logged in: none of
// them reaches a workstation that logs in later, only what comes after.
TEST_F(EventPaceTest, ManyRowsWrittenWhileNobodyIsLoggedInAreNeverPushed)
{
    const uint64_t from = HighestEventIndex();
    WriteRows(100, 5, "x");
    m_server->m_newEvent = 1;
    Pass();
    EXPECT_EQ(m_server->m_lastEventIndex, from + 100);
    EXPECT_EQ(m_server->m_newEvent, 0);

    QUdpSocket &alice = DesktopWorkstation("alice", "pw1");
    WriteRows(1, 6, "y");
    m_server->m_newEvent = 1;
    for (int i = 0; i < 5; ++i)
        Pass();
    Heard heard;
    for (const QByteArray &push : Drain(alice))
        heard.Take(push);
    EXPECT_EQ(heard.events, std::vector<uint64_t>{from + 101});
}
