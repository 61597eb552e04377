#pragma once
// Small facts about network addresses that more than one client of the suite needs.
#include <sys/socket.h>

namespace win {

// Whether a resolved address lies on the local machine's loopback: 127.0.0.0/8, ::1, or a
// 127.x address mapped into IPv6. Clients that allow plain text only on loopback ask this of the
// address they actually connect to, never of the host name typed.
bool IsLoopbackAddress(const sockaddr* address);

}  // namespace win
