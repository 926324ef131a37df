// A listening socket on 127.0.0.1 with a port the system chooses, for the
// tests' small servers that run on threads of their own.
#pragma once

#include <cstdint>

namespace velmora::test {

// The listening descriptor; port receives its port. receiveBuffer, when not
// 0, keeps the accepted connections' receive buffers that small, so that few
// bytes fill them. Throws std::runtime_error when it cannot listen.
int ListenOnLoopback(int& port, int receiveBuffer = 0);

}  // namespace velmora::test
