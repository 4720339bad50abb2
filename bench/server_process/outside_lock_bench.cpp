// The real server while another program holds a write lock on velto.db or
// tempdb.db, measured from outside. 2,000 rooms; their units report a door
// change each at a steady 200 reports a second (every room once in 10 s, as
// a poll every 10 s brings), a workstation asks for the online list every
// 100 ms, and after 3 s an outside connection holds BEGIN IMMEDIATE on the
// file for the given seconds. For each run it prints the longest wait for a
// workstation's answer, the event rows written against the door changes
// sent, the server's stderr lines about statements that failed, and the
// datagrams the kernel dropped for a full receive buffer (RcvbufErrors of
// the network namespace). Each report changes its room's door, so writes one
// event row; after a dropped report the next one of its room changes nothing,
// so the rows missing count those too.
// It serves the installation's ports, so run it in a network namespace: as
// root (unshare -n) the server gets the 8 MiB receive buffer it asks for, as
// the installed service does once net.core.rmem_max allows it; in a user
// namespace (unshare -rn) it gets at most net.core.rmem_max.
//   unshare -n bash -c 'ip link set lo up && build/bench/server_process/outside_lock_bench [velto.db|tempdb.db] [seconds...]'
#include "process_fixture.h"
#include "support/full_report.h"
#include "support/loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;
constexpr int kFloors = 40;
constexpr int kRoomsPerFloor = 50;
constexpr int kReportIntervalUs = 5000; // 200 a second
constexpr int kRequestIntervalMs = 100;

// A full status report of building 1, the door as given.
QByteArray Report(int floor, int room, bool doorOpen)
{
    QByteArray frame(kFullReportLength, '\0');
    auto *f = reinterpret_cast<uint8_t *>(frame.data());
    WriteQuietFullReport(f, 1, floor, room);
    f[kFullReportDoorByte] = doorOpen ? 1 : 0;
    return frame;
}

double Seconds(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

void Run(const char *lockedFile, int lockSeconds)
{
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return QDir(dir.path()).filePath(QString::fromLatin1(name)); };
    InstallSeed(path("velto.db"));
    // One building: its floors are the reports' floors.
    WriteHotelConf(path("hotel.conf"), kFloors * kRoomsPerFloor);
    QProcess server;
    PrepareServer(server, dir.path());
    StartServer(server);

    QUdpSocket units, station;
    units.bind(QHostAddress::LocalHost, 0);
    station.bind(QHostAddress::LocalHost, 0);
    const QByteArray request = OnlineListRequest();
    for (QElapsedTimer up; ; ) {
        if (!up.isValid())
            up.start();
        station.writeDatagram(request, QHostAddress::LocalHost, kServerPort);
        if (station.waitForReadyRead(10) && station.hasPendingDatagrams())
            break;
        if (up.elapsed() > 30000)
            std::exit(1);
    }
    QThread::msleep(200);
    while (station.hasPendingDatagrams())
        station.receiveDatagram();
    // Every room's first report, door closed, so that each later report
    // writes exactly one event row: its door's change.
    for (int floor = 1; floor <= kFloors; ++floor)
        for (int room = 0; room < kRoomsPerFloor; ++room) {
            units.writeDatagram(Report(floor, room, false), QHostAddress::LocalHost, kServerPort);
            QThread::usleep(200);
        }
    QThread::sleep(3);
    const int rowsBefore = Count(path("velto.db"), "select count(*) from event_msg_list");
    const long dropsBefore = RcvbufErrors();
    const qint64 errBefore = QFileInfo(path("stderr.txt")).size();

    std::atomic<double> lockedAt{-1}, releasedAt{-1};
    QElapsedTimer clock;
    clock.start();
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sqlite3 *db = nullptr;
        sqlite3_open(path(lockedFile).toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 60000);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "no lock: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        lockedAt = Seconds(clock);
        std::this_thread::sleep_for(std::chrono::seconds(lockSeconds));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        releasedAt = Seconds(clock);
        sqlite3_close(db);
    });

    std::vector<bool> open(kFloors * kRoomsPerFloor, false);
    std::deque<double> asked;
    double longestWait = 0, longestWaitAt = 0;
    int reports = 0, next = 0, requests = 0, answers = 0;
    double nextReport = 0, nextRequest = 0;
    const double end = 3 + lockSeconds + 12;
    for (double now = Seconds(clock); now < end + 3; now = Seconds(clock)) {
        while (now < end && now >= nextReport) {
            open[next] = !open[next];
            units.writeDatagram(Report(1 + next / kRoomsPerFloor, next % kRoomsPerFloor, open[next]),
                                QHostAddress::LocalHost, kServerPort);
            ++reports;
            next = (next + 1) % static_cast<int>(open.size());
            nextReport += kReportIntervalUs / 1e6;
        }
        if (now < end && now >= nextRequest) {
            station.writeDatagram(request, QHostAddress::LocalHost, kServerPort);
            asked.push_back(now);
            ++requests;
            nextRequest += kRequestIntervalMs / 1e3;
        }
        station.waitForReadyRead(1);
        while (station.hasPendingDatagrams()) {
            station.receiveDatagram();
            const double at = Seconds(clock);
            if (!asked.empty()) {
                if (at - asked.front() > longestWait) {
                    longestWait = at - asked.front();
                    longestWaitAt = asked.front();
                }
                asked.pop_front();
            }
            ++answers;
        }
    }
    holder.join();
    QThread::sleep(2);
    const int rows = Count(path("velto.db"), "select count(*) from event_msg_list") - rowsBefore;
    const long drops = RcvbufErrors() - dropsBefore;
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    server.waitForFinished(20000);

    QFile err(path("stderr.txt"));
    err.open(QIODevice::ReadOnly);
    err.seek(errBefore);
    int failedLines = 0;
    long leftOut = 0;
    std::vector<std::string> samples;
    for (const QByteArray &line : err.readAll().split('\n')) {
        if (!line.contains("failed") && !line.contains("lost"))
            continue;
        ++failedLines;
        const int at = line.indexOf("more left out");
        if (at > 0)
            leftOut += line.left(at).mid(line.left(at).lastIndexOf('(') + 1).trimmed().toLong();
        if (samples.size() < 2)
            samples.push_back(line.left(160).toStdString());
    }
    std::printf("%s locked %d s (from %.1f s to %.1f s): %d door reports, %d event rows (%d missing); "
                "%d/%d answers, longest wait %.2f s (asked at %.1f s); kernel dropped %ld datagrams; "
                "stderr: %d failure lines, %ld more left out\n",
                lockedFile, lockSeconds, lockedAt.load(), releasedAt.load(), reports, rows, reports - rows, answers,
                requests, longestWait, longestWaitAt, drops, failedLines, leftOut);
    for (const std::string &sample : samples)
        std::printf("    %s\n", sample.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *file = argc > 1 ? argv[1] : "velto.db";
    std::vector<int> seconds;
    for (int i = 2; i < argc; ++i)
        seconds.push_back(std::atoi(argv[i]));
    if (seconds.empty())
        seconds = {10, 60};
    for (int s : seconds)
        Run(file, s);
    return 0;
}
