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
// first report sent until the last push arrived.
//   build/bench/room_monitor/event_push_bench [sizes...]
// BENCH_FIFO=1 (as root) gives the workstation's reader a real-time
// priority, so a busy machine does not starve it.
#include "console/kelvor_dlg.h"
#include "database/engine_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

constexpr int kFloors = 20, kRoomsPerFloor = 50;
constexpr double kReadsPerSecond = 2000;
constexpr double kReaderBucket = 2;
// Line numbers of a pushed room's text: its emergency call and its door.
constexpr size_t kCallLine = 24, kDoorLine = 28;

struct RoomKey {
    int build, floor, room;
};
RoomKey KeyOf(int index) { return {1 + index / (kFloors * kRoomsPerFloor), 1 + index / kRoomsPerFloor % kFloors, index % kRoomsPerFloor}; }
int IndexOf(long long build, long long floor, long long room)
{
    if (build < 1 || floor < 1 || floor > kFloors || room < 0 || room >= kRoomsPerFloor)
        return -1;
    return static_cast<int>(((build - 1) * kFloors + floor - 1) * kRoomsPerFloor + room);
}

std::string HotelConf(int builds)
{
    std::string text = "[Hotel]\nName=Bench\n[Layout]\n";
    int item = 0;
    for (int build = 1; build <= builds; ++build)
        for (int floor = 1; floor <= kFloors; ++floor)
            text += "item" + std::to_string(++item) + "=" + std::to_string(build) + " " + std::to_string(floor) +
                    " " + std::to_string(kRoomsPerFloor) + "\n";
    return text;
}

int UdpSocket(int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at);
    return fd;
}
uint16_t PortOf(int fd)
{
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length);
    return ntohs(at.sin_port);
}
void SendTo(int fd, const void *data, size_t size, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    while (::sendto(fd, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0 && errno == ENOBUFS)
        std::this_thread::yield();
}
int64_t KernelDrops(int fd)
{
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 ? info[SK_MEMINFO_DROPS] : -1;
}

std::vector<uint8_t> LoginFrame()
{
    std::vector<uint8_t> f(22, 0);
    for (char c : std::string("bench\0bench\0", 12))
        f.push_back(static_cast<uint8_t>(c));
    f[1] = static_cast<uint8_t>(f.size());
    std::memcpy(f.data() + 2, "ZOLP", 4);
    f[6] = 1;
    f[7] = 2;
    f[15] = 0x02;
    return f;
}

// The room's states as a full report carries them.
struct States {
    uint8_t call = 0, clean = 0, dnd = 0, door = 0, laundry = 0;
};
void FullReport(uint8_t *f, const RoomKey &k, const States &s)
{
    std::memset(f, 0, 79);
    f[0] = 0xFF;
    f[1] = 79;
    std::memcpy(f + 2, "ZOLP", 4);
    f[6] = 1;
    f[16] = 0x84;
    f[18] = static_cast<uint8_t>(k.build);
    f[19] = static_cast<uint8_t>(k.floor);
    f[20] = static_cast<uint8_t>(k.room);
    f[36] = f[37] = f[68] = f[69] = 22;
    f[50] = 30;
    std::memset(f + 70, 0xFF, 4);
    f[45] = s.call;
    f[46] = s.clean;
    f[47] = s.dnd;
    f[49] = s.door;
    f[77] = s.laundry;
}

// Lines of a reply payload (from byte 22), as numbers.
std::vector<long long> Lines(const uint8_t *data, ssize_t size, size_t wanted)
{
    std::vector<long long> lines;
    const char *p = reinterpret_cast<const char *>(data) + 22, *end = reinterpret_cast<const char *>(data) + size;
    while (p < end && lines.size() < wanted) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl)
            break;
        lines.push_back(std::strtoll(p, nullptr, 10));
        p = nl + 1;
    }
    return lines;
}

// What the workstation heard while it reads.
struct Heard {
    std::mutex lock;
    std::vector<uint64_t> events; // MSG_INDEX, in arrival order
    std::vector<States> rooms;    // the latest pushed state of each room
    std::vector<char> roomSeen;
    int roomPushes = 0;
    Clock::time_point last;
};

// The workstation: reads whatever arrives, paced or as fast as it can.
class Workstation {
public:
    Workstation(int fd, int rooms) : m_fd(fd)
    {
        m_heard.rooms.resize(static_cast<size_t>(rooms));
        m_heard.roomSeen.resize(static_cast<size_t>(rooms));
        m_thread = std::thread([this] { Run(); });
    }
    ~Workstation() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void SetPaced(bool paced) { m_paced = paced; }
    Heard &Take() { return m_heard; }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_heard.lock);
        m_heard.events.clear();
        std::fill(m_heard.roomSeen.begin(), m_heard.roomSeen.end(), 0);
        m_heard.roomPushes = 0;
    }

private:
    void Run()
    {
        if (std::getenv("BENCH_FIFO")) {
            sched_param param{};
            param.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        uint8_t buf[3000];
        pollfd p{m_fd, POLLIN, 0};
        double tokens = kReaderBucket;
        auto since = Clock::now();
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
            const int code = buf[15] | buf[16] << 8;
            std::lock_guard<std::mutex> hold(m_heard.lock);
            if (code == 0x8B) {
                const auto lines = Lines(buf, n, 4);
                if (lines.size() == 4)
                    m_heard.events.push_back(static_cast<uint64_t>(lines[3]));
            } else if (code == 0x87) {
                ++m_heard.roomPushes;
                const auto lines = Lines(buf, n, kDoorLine + 1);
                const int at = lines.size() > kDoorLine ? IndexOf(lines[0], lines[1], lines[2]) : -1;
                if (at < 0 || at >= static_cast<int>(m_heard.rooms.size()))
                    continue;
                States &s = m_heard.rooms[static_cast<size_t>(at)];
                s.call = static_cast<uint8_t>(lines[kCallLine]);
                s.door = static_cast<uint8_t>(lines[kDoorLine]);
                m_heard.roomSeen[static_cast<size_t>(at)] = 1;
            } else {
                continue;
            }
            m_heard.last = Clock::now();
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false}, m_paced{false};
    Heard m_heard;
    std::thread m_thread;
};

uint64_t HighestEventIndex(CKelvorDlg &server)
{
    CADOMyRecordset rs(&server.m_db);
    rs.Exec("select MAX(MSG_INDEX) as RET from event_msg_list");
    return std::strtoull(rs.GetFieldString("RET").c_str(), nullptr, 10);
}

// The server's own event loop, idle passes and all, until `done` holds
// (looked at every 20 ms) or nothing arrived for `quiet`.
void RunServer(Workstation &station, const std::function<bool()> &done, std::chrono::seconds quiet)
{
    QEventLoop loop;
    QTimer look;
    const auto start = Clock::now();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        Clock::time_point last;
        {
            std::lock_guard<std::mutex> hold(station.Take().lock);
            last = station.Take().last;
        }
        const auto now = Clock::now();
        if (done() || (now - std::max(last, start) > quiet) || now - start > std::chrono::seconds(300))
            loop.quit();
    });
    look.start(20);
    loop.exec();
}

int RunCase(int rooms, bool five)
{
    QTemporaryDir dir;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, dir.filePath("profile"));
    QDir::setCurrent(dir.path());
    database::EngineSettings engine;
    engine.engine = database::Engine::Embedded;
    engine.directory = dir.path();
    database::SetEngineSettings(engine);
    QFile::copy(QStringLiteral(KELVOR_SEED_DB), dir.filePath("velto.db"));
    QFile(dir.filePath("velto.db")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile conf(dir.filePath("hotel.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write(HotelConf(rooms / (kFloors * kRoomsPerFloor)).c_str());
    conf.close();

    const int units = UdpSocket(8 << 20), stationFd = UdpSocket(32768);
    ServerPorts ports;
    ports.serverUdp = 0;
    ports.pmsTcp = {0, 0};
    ports.rcuUdp = PortOf(units);
    auto server = std::make_unique<CKelvorDlg>(ports);
    server->OnInitDialog();
    if (server->Mode() != StartMode::Full || !server->HasUdpSocket()) {
        std::fprintf(stderr, "the server did not start fully\n");
        return 1;
    }
    const uint16_t serverPort = server->UdpPort();
    {
        CADOMyRecordset rs(&server->m_db);
        rs.Exec("insert into user_password(USER_NAME, PASSWORD, GROUP_ID) values('bench', 'bench', 0)");
    }
    server->OnTimer(0);
    server->m_idleLoopLevel = -1; // every idle moment of every loop, as the window's own

    Workstation station(stationFd, rooms);
    const std::vector<uint8_t> login = LoginFrame();
    SendTo(stationFd, login.data(), login.size(), serverPort);
    RunServer(station, [&] { return !server->m_clients.empty(); }, std::chrono::seconds(5));
    if (server->m_clients.empty()) {
        std::fprintf(stderr, "the login was not answered\n");
        return 1;
    }

    // Every room comes online (the five-change burst: with its door open);
    // the workstation takes those pushes as fast as it can.
    auto sendAll = [&](const States &s) {
        uint8_t frame[79];
        for (int i = 0; i < rooms; ++i) {
            FullReport(frame, KeyOf(i), s);
            SendTo(units, frame, sizeof frame, serverPort);
        }
    };
    States before, after;
    before.door = 1;
    if (five)
        after = {1, 1, 1, 0, 1};
    else
        before.door = 0, after.door = 1;
    std::thread warmUp([&] { sendAll(before); });
    RunServer(station, [] { return false; }, std::chrono::seconds(3));
    warmUp.join();
    RunServer(station, [] { return false; }, std::chrono::seconds(2));

    station.Clear();
    station.SetPaced(true);
    const uint64_t fromIndex = HighestEventIndex(*server);
    const int64_t dropsBefore = KernelDrops(stationFd);
    const auto start = Clock::now();
    std::thread burst([&] { sendAll(after); });
    Heard &heard = station.Take();
    auto allHeard = [&] {
        std::lock_guard<std::mutex> hold(heard.lock);
        const uint64_t rows = HighestEventIndex(*server) - fromIndex;
        if (heard.events.size() < rows || rows < static_cast<uint64_t>(five ? 5 * rooms : rooms))
            return false;
        for (int i = 0; i < rooms; ++i)
            if (!heard.roomSeen[static_cast<size_t>(i)] || heard.rooms[static_cast<size_t>(i)].door != after.door ||
                heard.rooms[static_cast<size_t>(i)].call != after.call)
                return false;
        return true;
    };
    RunServer(station, allHeard, std::chrono::seconds(5));
    burst.join();

    station.Stop();
    const uint64_t rows = HighestEventIndex(*server) - fromIndex;
    bool inOrder = true;
    for (size_t i = 1; i < heard.events.size(); ++i)
        inOrder = inOrder && heard.events[i] > heard.events[i - 1];
    const bool everyRow = inOrder && heard.events.size() == rows && (rows == 0 || heard.events[0] == fromIndex + 1);
    int roomsHeard = 0;
    for (int i = 0; i < rooms; ++i) {
        const size_t at = static_cast<size_t>(i);
        roomsHeard += heard.roomSeen[at] && heard.rooms[at].door == after.door && heard.rooms[at].call == after.call;
    }
    std::printf("%5d rooms, %s burst: %6llu rows written, %6zu event pushes received (%s), %5d of %d changed rooms "
                "received (%d room pushes), workstation drops %lld, last push %.2f s after the first report\n",
                rooms, five ? "five-change" : "door-open  ", static_cast<unsigned long long>(rows),
                heard.events.size(), everyRow ? "every row, in order" : inOrder ? "in order" : "NOT in order",
                roomsHeard, rooms, heard.roomPushes, static_cast<long long>(KernelDrops(stationFd) - dropsBefore),
                Seconds(start, heard.last));
    std::fflush(stdout);
    server->OnDestroy();
    ::close(units);
    ::close(stationFd);
    return everyRow && roomsHeard == rooms ? 0 : 2;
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
