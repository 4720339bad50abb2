// Plays a hotel's room units right after a poll, for the headless test:
// inside the server's network namespace it brings the loopback up, sends one
// full status report with the door open for every room of building 1, floors
// 1..floors, rooms 0..rooms-1, to 127.0.0.1:port as fast as the socket takes
// them, and sends SIGTERM to the server the moment the last one is out.
//   kelvor_report_burst <port> <floors> <rooms per floor> <server pid>
// It prints "sent <n> dropped <k>": k is what the kernel dropped for full
// receive buffers in that namespace meanwhile (RcvbufErrors of /proc/net/snmp).
#include "support/full_report.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <port> <floors> <rooms per floor> <server pid>\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]), floors = std::atoi(argv[2]), rooms = std::atoi(argv[3]);
    const pid_t server = static_cast<pid_t>(std::atol(argv[4]));
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || !LoopbackUp(fd)) {
        std::perror("report_burst: loopback");
        return 1;
    }
    const long dropsBefore = RcvbufErrors();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t frame[kFullReportLength];
    int sent = 0;
    for (int floor = 1; floor <= floors; ++floor)
        for (int room = 0; room < rooms; ++room) {
            WriteQuietFullReport(frame, 1, floor, room);
            frame[kFullReportDoorByte] = 1;
            if (::sendto(fd, frame, sizeof frame, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
                kFullReportLength)
                ++sent;
        }
    if (::kill(server, SIGTERM) != 0) {
        std::perror("report_burst: kill");
        return 1;
    }
    std::printf("sent %d dropped %ld\n", sent, RcvbufErrors() - dropsBefore);
    return 0;
}
