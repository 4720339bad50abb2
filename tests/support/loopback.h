#pragma once
// The loopback of a network namespace: brought up in one just made (where
// it starts down), and the datagrams its UDP sockets dropped.
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>

inline bool LoopbackUp(int socketFd)
{
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(socketFd, SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags |= IFF_UP;
    return ::ioctl(socketFd, SIOCSIFFLAGS, &request) == 0;
}

// UDP datagrams of this network namespace dropped for a full receive buffer
// (RcvbufErrors in /proc/net/snmp); -1 when it cannot be read.
inline long RcvbufErrors()
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values, line;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp:", 0) != 0)
            continue;
        (names.empty() ? names : values) = line;
    }
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
        if (name == "RcvbufErrors")
            return std::stol(value);
    return -1;
}
