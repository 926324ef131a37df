// The thin system-call layer under the client socket: POSIX IPv4 TCP, nothing
// of Qt and nothing of the component's rules. Every call reports either a
// value or the system's error code (errno); would-block comes back as an
// error code that WouldBlock() recognises, never as a failure of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velmora::sys {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// value is meaningful when error is 0.
struct Result {
  long value = 0;
  int error = 0;
};

bool WouldBlock(int error);
// The system's text for an error code, without trailing blanks, control
// characters and full stops; empty when the system has no text for the code.
std::string ErrorText(int error);

// An IPv4 stream socket, or kNoHandle with the error code in error.
Handle OpenTcpSocket(int& error);
int CloseSocket(Handle handle);
int SetBlocking(Handle handle, bool blocking);

// Addresses and ports in network byte order.
uint16_t PortToNetwork(uint16_t port);

// The outcome of a host name lookup: the first IPv4 address, or getaddrinfo's
// error code, which is never 0 for a failure.
struct LookupResult {
  uint32_t address = 0;
  int error = 0;
};
// Looks a host name up by asking the name service; it may take as long as
// the name service does, so the connection object calls it on a worker
// thread of its own.
using HostResolver = std::function<LookupResult(const std::string& host)>;
// The resolver of the lookups started from now on; tests put a fake one in
// place, an empty function puts the system's back. GUI thread only.
void SetHostResolver(HostResolver resolver);
HostResolver CurrentHostResolver();
// getaddrinfo's text for its error code, trimmed as ErrorText trims.
std::string LookupErrorText(int error);
// IPv4 text in any form the resolver reads as an address ("127.0.0.1",
// "127.1"), without asking the name service; false for anything else.
bool ParseNumericHost(const std::string& host, uint32_t& address);
// The error code of a wait that ran out of time.
int TimedOutError();
// Dotted IPv4 text without name lookup; 255.255.255.255 when it does not parse.
uint32_t ParseDottedAddress(const std::string& address);
// The TCP port of a service name from the services table; 0 when unknown.
uint16_t ServicePort(const std::string& service);

// 0 when connected at once, else the error code; a code that WouldBlock()
// accepts means the connect goes on in the background.
int Connect(Handle handle, uint32_t address, uint16_t port);
// SO_ERROR of the handle: the outcome of a background connect.
int PendingError(Handle handle);

Result Send(Handle handle, const void* buf, int count);
Result Receive(Handle handle, void* buf, int count);
// Looks at the next byte without taking it: value 1 when data is waiting,
// 0 when the peer has closed and nothing is left.
Result Peek(Handle handle);
// Bytes that can be read now without blocking.
Result Available(Handle handle);
// Waits at most timeoutMs for the handle to take more bytes: value 1 when
// it can, 0 when the time ran out.
Result WaitWritable(Handle handle, int timeoutMs);
// Waits at most timeoutMs for bytes or the peer's close: value 1 when there
// is something to read, 0 when the time ran out.
Result WaitReadable(Handle handle, int timeoutMs);
// Takes and drops up to count bytes that are waiting, without blocking:
// value is how many were dropped, 0 when the peer has closed.
Result Discard(Handle handle, int count);
// Tells the peer that nothing more will be sent (a FIN); reading goes on.
int ShutdownWrite(Handle handle);

}  // namespace velmora::sys
