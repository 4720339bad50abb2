/*
 * Times a burst of status reports sent over loopback, one per room, while the server's own event
 * loop handles them. A sender thread fires the prebuilt datagrams, and the calling thread runs a
 * QEventLoop until every sent report has been handled or dropped by the kernel, or until a 120 s
 * cap. An optional second thread runs an outside sqlite3 update on the live-room table during the
 * burst and times it. Each figure is a difference from a baseline taken before sending.
 */
#include "loopback_burst.h"

#include "allocation_counter.h"
#include "console/kelvor_dlg.h"
#include "database/db_connection.h"
#include "protocol/udp_socket.h"
#include "storm_reports.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Counts the rows with count(*); a result that is not a number reads as 0. The table name is
// pasted into the SQL, so only fixed names are passed.
int CountRows(CKelvorDlg &server, const char *table)
{
    CADOMyRecordset rs(&server.m_db);
    rs.Exec(std::string("select count(*) as N from ") + table);
    return std::atoi(rs.GetFieldString("N").c_str());
}

} // namespace

BurstFigures RunBurst(CKelvorDlg &server, const std::vector<BurstRoom> &rooms, const QString &outsideTempdb)
{
    BurstFigures figures;
    // Datagrams built and sockets opened beforehand: the sending is all the
    // burst is.
    std::vector<std::array<uint8_t, kReportLength>> datagrams(rooms.size());
    std::vector<int> sockets(rooms.size(), -1);
    for (size_t i = 0; i < rooms.size(); ++i) {
        BuildReport(datagrams[i].data(), rooms[i].floor, rooms[i].room, rooms[i].on);
        sockets[i] = socket(AF_INET, SOCK_DGRAM, 0);
    }
    // Baselines: the figures are deltas, so work the server did before the burst is not counted.
    const int64_t knownBefore = server.m_rcuKnownCount;
    const int64_t dropsBefore = server.m_udpSocket->KernelDrops();
    const int eventsBefore = CountRows(server, "event_msg_list");
    const int historyBefore = CountRows(server, "fengji_his");
    const int passesBefore = server.m_idlePasses;
    const auto &connection = *server.m_db.GetActiveConnection();

    const long allocationsBefore = Allocations();
    const uint16_t serverPort = server.UdpPort();
    std::atomic<int> sent{0};
    std::atomic<bool> sending{true};
    const auto start = Clock::now();
    std::thread sender([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(serverPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (size_t i = 0; i < rooms.size(); ++i) {
            // Only a send that returns the full length counts, so the end test never waits for a
            // datagram that never left.
            if (sendto(sockets[i], datagrams[i].data(), kReportLength, 0, reinterpret_cast<const sockaddr *>(&to),
                       sizeof to) == kReportLength)
                ++sent;
        }
        sending = false;
    });
    std::thread outside;
    if (!outsideTempdb.isEmpty()) {
        outside = std::thread([&] {
            // Once the burst is under way.
            while (sending && sent < static_cast<int>(rooms.size()) / 4)
                std::this_thread::yield();
            const std::string command = "sqlite3 -cmd '.timeout 10000' '" + outsideTempdb.toStdString() +
                                        "' 'update REALTIMEROOM set RMSTATE = 2 where BUILD = " + std::to_string(kBuild) +
                                        " and FLOOR = 1 and ROOMNUM = 1'";
            const auto begun = Clock::now();
            // These figures are written on this thread but read only after the join below.
            figures.outsideStatus = std::system(command.c_str());
            figures.outsideSeconds = Seconds(begun);
        });
    }

    // Runs after the server's own idle hook (connected first): the burst is
    // over once every datagram sent was read or dropped and no batch is open.
    QEventLoop loop;
    auto finished = [&] {
        if (sending || server.m_udpSocket->hasPendingDatagrams() || connection.BatchOpen())
            return;
        const int handled = static_cast<int>(server.m_rcuKnownCount - knownBefore);
        const int64_t dropped = server.m_udpSocket->KernelDrops() - dropsBefore;
        // Example: 1000 sent, 990 handled and 10 dropped ends the burst; 985 handled waits for a
        // later idle pass.
        if (handled + dropped < sent)
            return;
        // Set only while still negative, so the first time the end test passes is what counts.
        if (figures.lastCommitSeconds < 0)
            figures.lastCommitSeconds = Seconds(start);
        loop.quit();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, finished);
    // Without it the loop could block with no event, and aboutToBlock would not fire again.
    QTimer tick; // wakes the loop while the sender runs
    QObject::connect(&tick, &QTimer::timeout, &loop, [] {});
    tick.start(2);
    // After the cap, lastCommitSeconds stays at its initial value.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    figures.allocations = Allocations() - allocationsBefore;
    // The sender uses the sockets, so it is joined before they are closed.
    sender.join();
    if (outside.joinable())
        outside.join();
    for (int fd : sockets)
        close(fd);

    figures.sent = sent;
    figures.handled = static_cast<int>(server.m_rcuKnownCount - knownBefore);
    figures.kernelDrops = server.m_udpSocket->KernelDrops() - dropsBefore;
    figures.eventRows = CountRows(server, "event_msg_list") - eventsBefore;
    figures.historyRows = CountRows(server, "fengji_his") - historyBefore;
    figures.idlePasses = server.m_idlePasses - passesBefore;
    return figures;
}
