// Plain TCP on 127.0.0.1 for the small servers and clients of the tests and
// benchmarks that run on threads of their own or talk without Qt.
#pragma once

namespace velmora::test {

// A listening socket with a port the system chooses; port receives it.
// receiveBuffer, when not 0, keeps the accepted connections' receive
// buffers that small, so that few bytes fill them. Throws
// std::runtime_error when it cannot listen.
int ListenOnLoopback(int& port, int receiveBuffer = 0, int backlog = 8);

// A connected, blocking socket, or -1.
int ConnectLoopback(int port);

}  // namespace velmora::test
