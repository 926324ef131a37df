// POSIX implementation of the system-call layer. Interrupted calls are
// retried; sends never raise SIGPIPE.
#include "SocketApi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace velmora::sys {
namespace {

// errno is read right after the call; zero and positive results report no error.
Result FromCall(long value) { return value < 0 ? Result{value, errno} : Result{value, 0}; }

template <class Call>
long Retrying(Call call) {
  // Only EINTR is retried; any other failure returns with errno intact for FromCall.
  long r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// Without trailing blanks, control characters and full stops.
std::string Trimmed(const char* text) {
  // A null text becomes empty. The unsigned cast keeps bytes above 127 from counting as control
  // characters: "Connection refused.\n" becomes "Connection refused".
  std::string s = text ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.')) s.pop_back();
  return s;
}

LookupResult GetAddressInfo(const std::string& host, int flags) {
  addrinfo hints{};
  // IPv4 only, so the first entry's ai_addr can be read as a sockaddr_in.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (error != 0) return LookupResult{0, error};
  // A success with an empty list still reports a nonzero code.
  if (!list) return LookupResult{0, EAI_NONAME};
  // The address is copied, in network byte order, before the list is freed.
  uint32_t address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return LookupResult{address, 0};
}

LookupResult SystemResolver(const std::string& host) { return GetAddressInfo(host, 0); }

HostResolver& InstalledResolver() {
  static HostResolver resolver;
  return resolver;
}

}  // namespace

// EINPROGRESS counts too, so a non-blocking connect under way is not a failure.
bool WouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS; }

std::string ErrorText(int error) {
  // strerrordesc_np knows no locale and gives no text for unknown codes,
  // where strerror would invent "Unknown error N".
  return Trimmed(::strerrordesc_np(error));
}

std::string LookupErrorText(int error) { return Trimmed(::gai_strerror(error)); }

int TimedOutError() { return ETIMEDOUT; }

Handle OpenTcpSocket(int& error) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started later.
  Handle h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  error = h < 0 ? errno : 0;
  return h < 0 ? kNoHandle : h;
}

int CloseSocket(Handle handle) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  if (::close(handle) == 0 || errno == EINTR) return 0;
  return errno;
}

int SetBlocking(Handle handle, bool blocking) {
  // Read-modify-write keeps the other file status flags.
  int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0) return errno;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(handle, F_SETFL, flags) < 0 ? errno : 0;
}

uint16_t PortToNetwork(uint16_t port) { return htons(port); }

void SetHostResolver(HostResolver resolver) { InstalledResolver() = std::move(resolver); }

// An empty installed resolver falls back to the system's. The caller gets a copy, which a later
// SetHostResolver does not change.
HostResolver CurrentHostResolver() { return InstalledResolver() ? InstalledResolver() : HostResolver(SystemResolver); }

bool ParseNumericHost(const std::string& host, uint32_t& address) {
  // AI_NUMERICHOST never asks the name service, and it accepts short forms such as "127.1".
  const LookupResult numeric = GetAddressInfo(host, AI_NUMERICHOST);
  if (numeric.error != 0) return false;
  address = numeric.address;
  return true;
}

uint32_t ParseDottedAddress(const std::string& address) { return ::inet_addr(address.c_str()); }

uint16_t ServicePort(const std::string& service) {
  const servent* entry = ::getservbyname(service.c_str(), "tcp");
  // s_port is already in network byte order, as PortToNetwork's result is.
  return entry ? static_cast<uint16_t>(entry->s_port) : 0;
}

int Connect(Handle handle, uint32_t address, uint16_t port) {
  // Linux takes 0.0.0.0 as this machine; a name that did not resolve must
  // not reach a local service, so refuse it as other systems do.
  if (address == 0) return EADDRNOTAVAIL;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // The port arrives in network byte order.
  peer.sin_port = port;
  peer.sin_addr.s_addr = address;
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (errno != EINTR) return errno;
  // An interrupted connect goes on by itself and cannot be restarted: on a
  // blocking socket wait for its outcome here.
  int flags = ::fcntl(handle, F_GETFL);
  // A non-blocking socket reports the interrupted connect as one still going on.
  if (flags >= 0 && (flags & O_NONBLOCK)) return EINPROGRESS;
  pollfd p{handle, POLLOUT, 0};
  // A timeout of -1 waits without limit.
  if (Retrying([&] { return static_cast<long>(::poll(&p, 1, -1)); }) < 0) return errno;
  return PendingError(handle);
}

int PendingError(Handle handle) {
  int error = 0;
  socklen_t len = sizeof error;
  // Reading SO_ERROR also clears it.
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return errno;
  return error;
}

Result Send(Handle handle, const void* buf, int count) {
  // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal.
  return FromCall(Retrying([&] { return static_cast<long>(::send(handle, buf, static_cast<size_t>(count), MSG_NOSIGNAL)); }));
}

Result Receive(Handle handle, void* buf, int count) {
  return FromCall(Retrying([&] { return static_cast<long>(::recv(handle, buf, static_cast<size_t>(count), 0)); }));
}

Result Peek(Handle handle) {
  char byte;
  // Returns 0 on an orderly close, and a would-block error when nothing is waiting.
  return FromCall(Retrying([&] { return static_cast<long>(::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT)); }));
}

Result Available(Handle handle) {
  int count = 0;
  if (::ioctl(handle, FIONREAD, &count) < 0) return Result{-1, errno};
  return Result{count, 0};
}

namespace {
Result WaitFor(Handle handle, short events, int timeoutMs) {
  pollfd p{handle, events, 0};
  // EINTR is not retried here; FlushWithin and FinishWithin treat it as one more round.
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return Result{-1, errno};
  return Result{ready, 0};
}
}  // namespace

Result WaitWritable(Handle handle, int timeoutMs) { return WaitFor(handle, POLLOUT, timeoutMs); }

Result WaitReadable(Handle handle, int timeoutMs) { return WaitFor(handle, POLLIN, timeoutMs); }

Result Discard(Handle handle, int count) {
  char sink[16 * 1024];
  long dropped = 0;
  // Reads go in chunks of at most 16 KiB until count bytes are dropped.
  while (dropped < count) {
    const long chunk = std::min<long>(static_cast<long>(sizeof sink), count - dropped);
    const Result r = FromCall(Retrying([&] { return static_cast<long>(::recv(handle, sink, static_cast<size_t>(chunk), MSG_DONTWAIT)); }));
    // Would-block after some bytes is a success: 40000 dropped, then EAGAIN, gives {40000, 0}.
    // With nothing dropped, the error is returned as is.
    if (r.error != 0) return dropped > 0 && WouldBlock(r.error) ? Result{dropped, 0} : r;
    // The peer closed: the count so far is returned, 0 if this was the first read.
    if (r.value == 0) break;
    dropped += r.value;
  }
  return Result{dropped, 0};
}

// Only sending stops; the socket stays open for reading.
int ShutdownWrite(Handle handle) { return ::shutdown(handle, SHUT_WR) == 0 ? 0 : errno; }

}  // namespace velmora::sys
