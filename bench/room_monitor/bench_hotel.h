#pragma once
// What the room monitor's benchmarks share: a hotel of whole buildings on
// the embedded database in a temporary directory, the server started on
// loopback ports the system picks, and the sockets and frames of its room
// units and of a logged-in workstation.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

class CKelvorDlg;

namespace bench {

// Each building: 20 floors of 50 rooms, so 1,000 rooms.
constexpr int kFloors = 20, kRoomsPerFloor = 50;

struct RoomKey {
    int build, floor, room;
};
// A room by its place in the walk, and back (-1 for a room the layout has not).
RoomKey KeyOf(int index);
int IndexOf(long long build, long long floor, long long room);

// Makes `dir` the server's working directory, profile home and database
// directory: velto.db from the seed, hotel.conf with rooms / 1,000 buildings.
void PrepareHotel(const QTemporaryDir &dir, int rooms);

// The server, its room units at `unitsPort`, with the user "bench" that
// LoginFrame() logs in as; null when it did not start in full mode with its
// UDP socket.
std::unique_ptr<CKelvorDlg> StartServer(uint16_t unitsPort);

// A UDP socket on a loopback port the system picks; a `receiveBuffer` above
// 0 is asked for as SO_RCVBUF (which Linux doubles).
int UdpSocket(int receiveBuffer = 0);
uint16_t PortOf(int fd);
// One sendto to 127.0.0.1:`port`; its result.
ssize_t SendTo(int fd, const void *data, size_t size, uint16_t port);
// What the kernel dropped for this socket's full receive buffer.
int64_t KernelDrops(int fd);

// BENCH_FIFO in the environment (as root): the calling thread gets a
// real-time priority. A workstation is a machine of its own: on this busy
// one, its reader should not lose its core to the server it measures.
void RaisePriorityWhenAsked();

// A workstation's login as "bench", and its keep-alive (0x04), which it
// sends well within the 50 s after which the server forgets it.
std::vector<uint8_t> LoginFrame();
std::vector<uint8_t> KeepAliveFrame();

// The room's states as a full report carries them.
struct States {
    uint8_t call = 0, clean = 0, dnd = 0, door = 0, laundry = 0;
};
// A full status report (79 bytes) as a new room holds its states, with `s`.
void FullReport(uint8_t *f, const RoomKey &k, const States &s);

// Lines of a reply payload (from byte 22), as numbers; at most `wanted`.
std::vector<long long> Lines(const uint8_t *data, ssize_t size, size_t wanted);

} // namespace bench
