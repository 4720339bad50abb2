/*
 * Sets up and drives the room-monitor benchmarks' hotel: PrepareHotel points the Qt settings, the
 * working directory and the embedded engine at a temporary directory and writes velto.db and
 * hotel.conf there, and only then can StartServer bring the server up on it. Loopback UDP helpers
 * stand in for room units and workstations. The frame builders fill the 22-byte header bytes, and
 * Lines reads numbers back from reply payloads.
 */
#include "bench_hotel.h"

#include "console/kelvor_dlg.h"
#include "database/engine_settings.h"
#include "tests/support/full_report.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

namespace {

// Writes one "itemN=build floor rooms" line per floor. For 2 buildings that is items 1 to 40, and
// item 21 reads "2 1 50".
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

} // namespace

// The walk varies the room fastest, then the floor, then the building. Index 1,050 gives building
// 1 + 1050/1000 = 2, floor 1 + 21 % 20 = 2, and room 0.
RoomKey KeyOf(int index) { return {1 + index / (kFloors * kRoomsPerFloor), 1 + index / kRoomsPerFloor % kFloors, index % kRoomsPerFloor}; }

int IndexOf(long long build, long long floor, long long room)
{
    // Floor and room are bounded but the building is not, so callers compare the index with their
    // own room count.
    if (build < 1 || floor < 1 || floor > kFloors || room < 0 || room >= kRoomsPerFloor)
        return -1;
    // This inverts KeyOf: building 2, floor 2, room 0 gives ((1·20)+1)·50 = 1,050.
    return static_cast<int>(((build - 1) * kFloors + floor - 1) * kRoomsPerFloor + room);
}

void PrepareHotel(const QTemporaryDir &dir, int rooms)
{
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
    // Integer division drops a partial building, so 2,500 rooms makes 2 buildings.
    conf.write(HotelConf(rooms / (kFloors * kRoomsPerFloor)).c_str());
    conf.close();
}

std::unique_ptr<CKelvorDlg> StartServer(uint16_t unitsPort)
{
    ServerPorts ports;
    // Port 0 lets the system pick the server's own UDP and PMS ports.
    ports.serverUdp = 0;
    ports.pmsTcp = {0, 0};
    ports.rcuUdp = unitsPort;
    auto server = std::make_unique<CKelvorDlg>(ports);
    server->OnInitDialog();
    // The server is destroyed when the null pointer is returned.
    if (server->Mode() != StartMode::Full || !server->HasUdpSocket())
        return nullptr;
    CADOMyRecordset rs(&server->m_db);
    // This adds the user and password that LoginFrame sends.
    rs.Exec("insert into user_password(USER_NAME, PASSWORD, GROUP_ID) values('bench', 'bench', 0)");
    return server;
}

int UdpSocket(int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (receiveBuffer > 0)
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

ssize_t SendTo(int fd, const void *data, size_t size, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

int64_t KernelDrops(int fd)
{
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // Returns -1 when getsockopt fails, for example on a kernel without SO_MEMINFO.
    return ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 ? info[SK_MEMINFO_DROPS] : -1;
}

void RaisePriorityWhenAsked()
{
    if (std::getenv("BENCH_FIFO")) {
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
}

std::vector<uint8_t> LoginFrame()
{
    std::vector<uint8_t> f(22, 0);
    // Constructing the string with length 12 keeps the embedded NULs, so the payload is the name,
    // a NUL, the password and a NUL.
    for (char c : std::string("bench\0bench\0", 12))
        f.push_back(static_cast<uint8_t>(c));
    // The total frame length goes here: 22 + 12 = 34.
    f[1] = static_cast<uint8_t>(f.size());
    std::memcpy(f.data() + 2, "ZOLP", 4);
    f[6] = 1;
    f[7] = 2;
    f[15] = 0x02;
    return f;
}

std::vector<uint8_t> KeepAliveFrame()
{
    std::vector<uint8_t> f(22, 0);
    f[1] = 22;
    std::memcpy(f.data() + 2, "ZOLP", 4);
    f[6] = 1;
    f[7] = 2;
    f[15] = 0x04;
    return f;
}

void FullReport(uint8_t *f, const RoomKey &k, const States &s)
{
    WriteQuietFullReport(f, k.build, k.floor, k.room);
    f[45] = s.call;
    f[46] = s.clean;
    f[47] = s.dnd;
    f[kFullReportDoorByte] = s.door;
    f[77] = s.laundry;
}

std::vector<long long> Lines(const uint8_t *data, ssize_t size, size_t wanted)
{
    std::vector<long long> lines;
    // The payload starts after the 22-byte header.
    const char *p = reinterpret_cast<const char *>(data) + 22, *end = reinterpret_cast<const char *>(data) + size;
    while (p < end && lines.size() < wanted) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // A last line without a trailing newline is not returned.
        if (!nl)
            break;
        // A line that does not start with a number yields 0.
        lines.push_back(std::strtoll(p, nullptr, 10));
        p = nl + 1;
    }
    return lines;
}

} // namespace bench
