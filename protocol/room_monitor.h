#pragma once
// What the room monitor keeps between its passes: its event and command
// records, its recordset on the main window's connection, the rooms in walk
// order with the place its pushes go on from, and the pace of its pushes.
#include "database/ado_recordset.h"
#include "protocol/device_com_ctrl.h"
#include "protocol/my_event.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

class CRoom;

// Pushes to the workstations, of changed rooms (about 1.1 KB each) and of
// event rows (about 100 bytes), are paced for the slowest workstation: one
// whose 64 KiB receive buffer holds 28 room pushes or 78 event pushes on
// Linux, which charges each datagram its buffer overhead, and which reads
// 2,000 datagrams a second. Both kinds draw on one allowance: a pass sends
// at most kPushBurst, and the allowance grows back at kPushesPerSecond,
// four fifths of what such a workstation reads, so it catches up after a
// stall of its own; the burst leaves 16 room pushes of its buffer free,
// 10 ms of stall at that rate. While rooms stay marked or event rows wait,
// the next pass comes kPendingPassInterval later, which spends the
// allowance as it grows.
constexpr int kPushBurst = 12;
constexpr int kPushesPerSecond = 1600;
constexpr std::chrono::milliseconds kPendingPassInterval{5};

// The allowance of pushes, refilled with time up to a burst.
class PushPace {
public:
    using Clock = std::chrono::steady_clock;

    // The pushes allowed now.
    int Allowance(Clock::time_point now)
    {
        const double grown = std::chrono::duration<double>(now - m_since).count() * kPushesPerSecond;
        m_credit = std::min<double>(kPushBurst, m_credit + std::max(0.0, grown));
        m_since = now;
        return static_cast<int>(m_credit);
    }
    void Spend(int pushes) { m_credit -= pushes; }

private:
    double m_credit = kPushBurst;
    Clock::time_point m_since = Clock::now();
};

struct RoomMonitorStorage {
    explicit RoomMonitorStorage(CADODatabase *database) : recordset(database) {}
    CMyEvent event;
    CDeviceComCtrl command;
    CADOMyRecordset recordset;
    // The in-service rooms in walk order (the hotel keeps its shape once
    // built), and the position the next pass walks from: the room after
    // the last one pushed.
    std::vector<CRoom *> rooms;
    size_t walkStart = 0;
    PushPace pace;
    // Which kind takes the odd push of an allowance both kinds share.
    bool oddPushToRooms = true;
};
