// What a workstation hears of a burst, at hotel scale (2,000 and 8,000
// in-service rooms), on the embedded database in a temporary directory and
// loopback ports the system picks. The workstation is a modest desktop
// program: its socket has a 64 KiB receive buffer (SO_RCVBUF 32768, which
// Linux doubles) and it reads at most 2,000 datagrams a second (a token
// bucket of 2: never more than two back to back). Two bursts, each the
// answers to one poll, sent as fast as loopback takes them:
//   door: the door of every room opens (one event row and one changed room
//         each);
//   five: in every room whose door stood open, the emergency call, clean
//         request, do-not-disturb and laundry request come on and the door
//         closes (five rows and one changed room each).
// Printed for each: rows written, event pushes received (and whether in
// MSG_INDEX order, none missing), changed rooms whose latest state arrived,
// every push received, the workstation's kernel drops, and the time from the
// first report sent until the last push arrived. The workstation's longest
// hold-up (from a read that left datagrams queued to the next read; 0.5 ms
// at its pace) tells drops that a stall of this busy machine caused: a
// 64 KiB buffer holds 28 room pushes, so a reader held up for 20 ms while
// rooms are pushed at 1,000 a second drops some whatever the server does.
//   build/bench/room_monitor/event_push_bench [sizes...]
// BENCH_FIFO=1 (as root) gives the workstation's reader a real-time
// priority, so a busy machine does not starve it.
#include "bench_hotel.h"
#include "console/kelvor_dlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

constexpr double kReadsPerSecond = 2000;
constexpr double kReaderBucket = 2;
// Line numbers of a pushed room's text: its emergency call and its door.
constexpr size_t kCallLine = 24, kDoorLine = 28;

// A burst sent as fast as loopback takes it runs the kernel out of buffers
// now and then: wait for them, so that every datagram goes out.
void SendUntilTaken(int fd, const void *data, size_t size, uint16_t port)
{
    while (SendTo(fd, data, size, port) < 0 && errno == ENOBUFS)
        std::this_thread::yield();
}

// The workstation: reads whatever arrives, paced or as fast as it can. The
// reader takes no lock, so nothing of this program ever holds it up; what it
// heard is read through the atomics while it runs, and in full once stopped.
class Workstation {
public:
    // `want`: the state every room's latest push should show in the end.
    Workstation(int fd, int rooms, bool paced, const States &want)
        : m_fd(fd), m_paced(paced), m_want(want), m_atWanted(static_cast<size_t>(rooms))
    {
        m_events.reserve(static_cast<size_t>(rooms) * 6);
        m_thread = std::thread([this] { Run(); });
    }
    ~Workstation() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    size_t EventsHeard() const { return m_eventCount; }
    int RoomsAtWanted() const { return m_roomsAtWanted; }
    int RoomPushes() const { return m_roomPushes; }
    double LongestHoldUpMs() const { return std::chrono::duration<double, std::milli>(Clock::duration(m_longestHoldUp)).count(); }
    Clock::time_point Last() const { return Clock::time_point(Clock::duration(m_last.load())); }
    // After Stop: the MSG_INDEX of each event push, in arrival order.
    const std::vector<uint64_t> &Events() const { return m_events; }

private:
    void Run()
    {
        RaisePriorityWhenAsked();
        uint8_t buf[3000];
        pollfd p{m_fd, POLLIN, 0};
        double tokens = kReaderBucket;
        auto since = Clock::now();
        Clock::time_point queuedSince;
        while (!m_stop) {
            if (m_paced) {
                const auto now = Clock::now();
                tokens = std::min(kReaderBucket, tokens + Seconds(since, now) * kReadsPerSecond);
                since = now;
                if (tokens < 1) {
                    std::this_thread::sleep_for(std::chrono::duration<double>((1 - tokens) / kReadsPerSecond));
                    continue;
                }
            }
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 22)
                continue;
            tokens -= 1;
            // The time from a read that left datagrams queued to the next
            // read: the pace's 0.5 ms, unless the machine held the reader up.
            const auto readAt = Clock::now();
            if (queuedSince != Clock::time_point())
                m_longestHoldUp = std::max<Clock::rep>(m_longestHoldUp, (readAt - queuedSince).count());
            int queued = 0;
            queuedSince = ::ioctl(m_fd, FIONREAD, &queued) == 0 && queued > 0 ? readAt : Clock::time_point();
            const int code = buf[15] | buf[16] << 8;
            if (code == 0x8B) {
                const auto lines = Lines(buf, n, 4);
                if (lines.size() == 4) {
                    m_events.push_back(static_cast<uint64_t>(lines[3]));
                    m_eventCount = m_events.size();
                }
            } else if (code == 0x87) {
                ++m_roomPushes;
                const auto lines = Lines(buf, n, kDoorLine + 1);
                const int at = lines.size() > kDoorLine ? IndexOf(lines[0], lines[1], lines[2]) : -1;
                if (at < 0 || at >= static_cast<int>(m_atWanted.size()))
                    continue;
                const bool wanted = lines[kCallLine] == m_want.call && lines[kDoorLine] == m_want.door;
                char &was = m_atWanted[static_cast<size_t>(at)];
                m_roomsAtWanted += (wanted ? 1 : 0) - was;
                was = wanted;
            } else {
                continue;
            }
            m_last = Clock::now().time_since_epoch().count();
        }
    }

    int m_fd;
    bool m_paced;
    States m_want;
    std::atomic<bool> m_stop{false};
    std::vector<char> m_atWanted;
    std::vector<uint64_t> m_events;
    std::atomic<size_t> m_eventCount{0};
    std::atomic<int> m_roomsAtWanted{0}, m_roomPushes{0};
    std::atomic<Clock::rep> m_last{0}, m_longestHoldUp{0};
    std::thread m_thread;
};

// A second logged-in workstation with a large buffer that takes every push
// with the kernel's time of arrival, for the model below.
class Recorder {
public:
    struct Push {
        int64_t arrivedNs;
        int length;
        bool event;
        uint64_t index; // event: MSG_INDEX; room: its walk index
        bool wanted;    // room: shows the wanted state
    };
    Recorder(int fd, int rooms, const States &want) : m_fd(fd), m_rooms(rooms), m_want(want)
    {
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_pushes.reserve(static_cast<size_t>(rooms) * 8);
        m_thread = std::thread([this] { Run(); });
    }
    ~Recorder() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<Push> &Pushes() const { return m_pushes; }

private:
    void Run()
    {
        uint8_t buf[3000];
        char control[256];
        pollfd p{m_fd, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 20) <= 0)
                continue;
            iovec io{buf, sizeof buf};
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT);
            if (n < 22)
                continue;
            int64_t arrived = 0;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t{};
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    arrived = t.tv_sec * 1000000000LL + t.tv_nsec;
                }
            const int code = buf[15] | buf[16] << 8;
            if (code == 0x8B) {
                const auto lines = Lines(buf, n, 4);
                if (lines.size() == 4)
                    m_pushes.push_back({arrived, static_cast<int>(n), true, static_cast<uint64_t>(lines[3]), false});
            } else if (code == 0x87) {
                const auto lines = Lines(buf, n, kDoorLine + 1);
                const int at = lines.size() > kDoorLine ? IndexOf(lines[0], lines[1], lines[2]) : -1;
                if (at >= 0 && at < m_rooms)
                    m_pushes.push_back({arrived, static_cast<int>(n), false, static_cast<uint64_t>(at),
                                        lines[kCallLine] == m_want.call && lines[kDoorLine] == m_want.door});
            }
        }
    }

    int m_fd, m_rooms;
    States m_want;
    std::atomic<bool> m_stop{false};
    std::vector<Recorder::Push> m_pushes;
    std::thread m_thread;
};

// The desktop workstation as a model, fed with the kernel's arrival times,
// so that no stall of this machine's threads counts: a 65,536-byte buffer
// that charges a datagram as Linux does here (78 fit of up to 150 bytes, 51
// of up to 650, 28 of the room pushes' size), read at 2,000 a second (two
// back to back at most).
struct ModelFigures {
    size_t events = 0;
    bool everyRow = false;
    int rooms = 0, drops = 0;
    double lastSeconds = 0;
};
ModelFigures Model(const std::vector<Recorder::Push> &pushes, int rooms, uint64_t fromIndex, uint64_t rows,
                   int64_t startNs)
{
    constexpr double kBuffer = 65536;
    auto charge = [](int length) { return kBuffer / (length <= 150 ? 78 : length <= 650 ? 51 : 28); };
    ModelFigures f;
    std::vector<size_t> queue; // positions in `pushes`
    size_t head = 0;
    double used = 0, tokens = kReaderBucket, clock = 0;
    std::vector<char> atWanted(static_cast<size_t>(rooms));
    uint64_t nextIndex = fromIndex + 1;
    f.everyRow = true;
    auto deliver = [&](const Recorder::Push &p, double at) {
        if (p.event) {
            ++f.events;
            f.everyRow = f.everyRow && p.index == nextIndex++;
        } else {
            char &was = atWanted[p.index];
            f.rooms += (p.wanted ? 1 : 0) - was;
            was = p.wanted;
        }
        f.lastSeconds = at;
    };
    // The reader until time t (seconds after the start).
    auto advance = [&](double t) {
        while (head < queue.size()) {
            const double ready = clock + std::max(0.0, (1 - tokens) / kReadsPerSecond);
            if (ready > t)
                break;
            tokens = std::min(kReaderBucket, tokens + (ready - clock) * kReadsPerSecond) - 1;
            clock = ready;
            const Recorder::Push &p = pushes[queue[head++]];
            used -= charge(p.length);
            deliver(p, ready);
        }
        tokens = std::min(kReaderBucket, tokens + (t - clock) * kReadsPerSecond);
        clock = t;
    };
    for (size_t i = 0; i < pushes.size(); ++i) {
        const double t = (pushes[i].arrivedNs - startNs) / 1e9;
        if (t < 0)
            continue;
        advance(t);
        if (used + charge(pushes[i].length) > kBuffer + 1) {
            ++f.drops;
            continue;
        }
        used += charge(pushes[i].length);
        queue.push_back(i);
    }
    advance(1e9);
    f.everyRow = f.everyRow && f.events == rows;
    return f;
}

uint64_t HighestEventIndex(CKelvorDlg &server)
{
    CADOMyRecordset rs(&server.m_db);
    rs.Exec("select MAX(MSG_INDEX) as RET from event_msg_list");
    return std::strtoull(rs.GetFieldString("RET").c_str(), nullptr, 10);
}

// The server's own event loop, idle passes and all, until `done` holds
// (looked at every 20 ms) or nothing arrived for `quiet`.
void RunServer(const Workstation &station, const std::function<bool()> &done, std::chrono::seconds quiet)
{
    QEventLoop loop;
    QTimer look;
    const auto start = Clock::now();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        const auto now = Clock::now();
        if (done() || now - std::max(station.Last(), start) > quiet || now - start > std::chrono::seconds(300))
            loop.quit();
    });
    look.start(20);
    loop.exec();
}

int RunCase(int rooms, bool five)
{
    QTemporaryDir dir;
    PrepareHotel(dir, rooms);

    const int units = UdpSocket(8 << 20), stationFd = UdpSocket(32768), recorderFd = UdpSocket(8 << 20);
    auto server = StartServer(PortOf(units));
    if (!server) {
        std::fprintf(stderr, "the server did not start fully\n");
        return 1;
    }
    const uint16_t serverPort = server->UdpPort();
    server->OnTimer(0);
    server->m_monitorHolds = 0; // a pass at every idle moment, as in the window's run

    States before, after;
    before.door = 1;
    if (five)
        after = {1, 1, 1, 0, 1};
    else
        before.door = 0, after.door = 1;
    auto warming = std::make_unique<Workstation>(stationFd, rooms, false, before);
    const std::vector<uint8_t> login = LoginFrame();
    SendUntilTaken(stationFd, login.data(), login.size(), serverPort);
    SendUntilTaken(recorderFd, login.data(), login.size(), serverPort);
    RunServer(*warming, [&] { return server->m_clients.size() == 2; }, std::chrono::seconds(5));
    if (server->m_clients.size() != 2) {
        std::fprintf(stderr, "the login was not answered\n");
        return 1;
    }

    // Every room comes online (the five-change burst: with its door open);
    // the workstation takes those pushes as fast as it can.
    auto sendAll = [&](const States &s) {
        uint8_t frame[79];
        for (int i = 0; i < rooms; ++i) {
            FullReport(frame, KeyOf(i), s);
            SendUntilTaken(units, frame, sizeof frame, serverPort);
        }
    };
    std::thread warmUp([&] { sendAll(before); });
    RunServer(*warming, [] { return false; }, std::chrono::seconds(3));
    warmUp.join();
    RunServer(*warming, [] { return false; }, std::chrono::seconds(2));
    warming.reset();
    uint8_t stale[3000];
    while (::recv(recorderFd, stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }

    const uint64_t fromIndex = HighestEventIndex(*server);
    const int64_t dropsBefore = KernelDrops(stationFd);
    Workstation station(stationFd, rooms, true, after);
    Recorder recorder(recorderFd, rooms, after);
    const int64_t startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const auto start = Clock::now();
    std::thread burst([&] { sendAll(after); });
    const uint64_t rowsWanted = static_cast<uint64_t>(five ? 5 * rooms : rooms);
    auto allHeard = [&] {
        const uint64_t rows = HighestEventIndex(*server) - fromIndex;
        return rows >= rowsWanted && station.EventsHeard() >= rows && station.RoomsAtWanted() == rooms;
    };
    RunServer(station, allHeard, std::chrono::seconds(5));
    burst.join();
    station.Stop();
    recorder.Stop();

    const uint64_t rows = HighestEventIndex(*server) - fromIndex;
    const std::vector<uint64_t> &events = station.Events();
    bool inOrder = true;
    for (size_t i = 1; i < events.size(); ++i)
        inOrder = inOrder && events[i] > events[i - 1];
    const bool everyRow = inOrder && events.size() == rows && (rows == 0 || events[0] == fromIndex + 1);
    const int roomsHeard = station.RoomsAtWanted();
    std::printf("%5d rooms, %s burst: %6llu rows written, %6zu event pushes received (%s), %5d of %d changed rooms "
                "received (%d room pushes), workstation drops %lld (its reader held up %.0f ms at most), last push %.2f s "
                "after the first report\n",
                rooms, five ? "five-change" : "door-open  ", static_cast<unsigned long long>(rows), events.size(),
                everyRow ? "every row, in order" : inOrder ? "in order" : "NOT in order", roomsHeard, rooms,
                station.RoomPushes(), static_cast<long long>(KernelDrops(stationFd) - dropsBefore),
                station.LongestHoldUpMs(), Seconds(start, station.Last()));
    const ModelFigures model = Model(recorder.Pushes(), rooms, fromIndex, rows, startNs);
    std::printf("%5d rooms, %s burst, modelled: %6zu event pushes received (%s), %5d of %d changed rooms received, "
                "%d dropped, last push %.2f s after the first report\n",
                rooms, five ? "five-change" : "door-open  ", model.events,
                model.everyRow ? "every row, in order" : "NOT every row in order", model.rooms, rooms, model.drops,
                model.lastSeconds);
    std::fflush(stdout);
    server->OnDestroy();
    ::close(units);
    ::close(stationFd);
    ::close(recorderFd);
    return model.everyRow && model.rooms == rooms ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 8000};
    int result = 0;
    for (int rooms : sizes)
        for (bool five : {false, true})
            result = std::max(result, RunCase(rooms, five));
    return result;
}
