#pragma once
// A room unit's full status report (79 bytes, command 0x84) whose every
// stored field is a new room's: both units at 22 degrees, status byte 50 at
// 30, the status value all ones. Sending it changes only what the caller
// sets after. Written into the caller's buffer, so a burst of them
// allocates nothing; the benchmarks build theirs with it too.
#include <cstdint>
#include <cstring>

constexpr int kFullReportLength = 79;
constexpr int kFullReportDoorByte = 49;

inline void WriteQuietFullReport(uint8_t *f, int build, int floor, int room)
{
    std::memset(f, 0, kFullReportLength);
    f[0] = 0xFF;
    f[1] = kFullReportLength;
    std::memcpy(f + 2, "ZOLP", 4);
    f[6] = 1;
    f[16] = 0x84;
    f[18] = static_cast<uint8_t>(build);
    f[19] = static_cast<uint8_t>(floor);
    f[20] = static_cast<uint8_t>(room);
    f[36] = f[37] = f[68] = f[69] = 22;
    f[50] = 30;
    std::memset(f + 70, 0xFF, 4);
}
