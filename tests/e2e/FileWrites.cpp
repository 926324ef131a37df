// The C library's file-opening calls, defined again in the test binary so
// that a FileWriteWatch sees them; outside a watch they only pass through.
#undef _FORTIFY_SOURCE
#include "FileWrites.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace velmora::e2e {
namespace {

// Read without the lock on every intercepted call, so calls made outside a watch pass straight
// through without locking.
std::atomic<bool> watching{false};
std::mutex pathsMutex;
// A function-local static is built on first use, so a call that arrives before this file's dynamic
// initialization still finds a constructed vector.
std::vector<std::string>& RecordedPaths() {
  static std::vector<std::string> paths;
  return paths;
}
std::vector<std::string>& OpenedPaths() {
  static std::vector<std::string> paths;
  return paths;
}

// Every open goes into the opened paths; one that writes also into the
// recorded ones.
void Record(int dirfd, const char* path, bool writes = true) {
  if (!watching.load() || path == nullptr) return;
  std::string where = path;
  // A relative path under a directory descriptor cannot be resolved here, so it is tagged:
  // openat(7, "a.txt") is recorded as "<dir fd 7>/a.txt". Absolute paths stay as given.
  if (dirfd != AT_FDCWD && path[0] != '/') where = "<dir fd " + std::to_string(dirfd) + ">/" + where;
  // Intercepted calls may come from any thread, hence the lock around both vectors.
  std::lock_guard lock(pathsMutex);
  OpenedPaths().push_back(where);
  if (writes) RecordedPaths().push_back(std::move(where));
}

bool WritesWithFlags(int flags) {
  // Counts as a write when the access mode is not read-only or when the call may create, truncate
  // or append. O_TMPFILE spans more than one bit, so all of its bits must be set.
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
         (flags & O_TMPFILE) == O_TMPFILE;
}

// "w" and "a" write, and "+" makes "r+" a write too; plain "r" or "rb" does not.
bool WritesWithMode(const char* mode) { return mode != nullptr && std::strpbrk(mode, "wa+") != nullptr; }

// A mode argument follows only when the call may create a file.
mode_t ModeArgument(int flags, va_list args) {
  // Reading a variadic argument that was never passed is undefined, so the mode is fetched only
  // for flags that need one; otherwise 0 is forwarded.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

template <class F>
F Next(const char* name) {
  // RTLD_NEXT finds the next definition after this binary, which is the C library's own, so a
  // wrapper never calls itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Clearing comes before recording is switched on, so each watch starts with empty lists.
FileWriteWatch::FileWriteWatch() {
  {
    std::lock_guard lock(pathsMutex);
    RecordedPaths().clear();
    OpenedPaths().clear();
  }
  watching.store(true);
}

// Only stops recording; the paths stay until the next watch clears them.
FileWriteWatch::~FileWriteWatch() { watching.store(false); }

// Returns a copy taken under the lock, so the caller's vector does not change while other threads
// open files.
std::vector<std::string> FileWriteWatch::Paths() const {
  std::lock_guard lock(pathsMutex);
  return RecordedPaths();
}

std::vector<std::string> FileWriteWatch::Opened() const {
  std::lock_guard lock(pathsMutex);
  return OpenedPaths();
}

}  // namespace velmora::e2e

using velmora::e2e::ModeArgument;
using velmora::e2e::Next;
using velmora::e2e::Record;
using velmora::e2e::WritesWithFlags;
using velmora::e2e::WritesWithMode;

// The path is recorded before the real call, so failed opens are listed too. The real function is
// looked up once, on the first call.
#define VELMORA_OPEN_LIKE(name)                                                      \
  extern "C" int name(const char* path, int flags, ...) {                           \
    va_list args;                                                                    \
    va_start(args, flags);                                                           \
    const mode_t mode = ModeArgument(flags, args);                                   \
    va_end(args);                                                                    \
    Record(AT_FDCWD, path, WritesWithFlags(flags));                                  \
    static const auto real = Next<int (*)(const char*, int, ...)>(#name);            \
    return real(path, flags, mode);                                                  \
  }
#define VELMORA_OPENAT_LIKE(name)                                                    \
  extern "C" int name(int dirfd, const char* path, int flags, ...) {                \
    va_list args;                                                                    \
    va_start(args, flags);                                                           \
    const mode_t mode = ModeArgument(flags, args);                                   \
    va_end(args);                                                                    \
    Record(dirfd, path, WritesWithFlags(flags));                                     \
    static const auto real = Next<int (*)(int, const char*, int, ...)>(#name);       \
    return real(dirfd, path, flags, mode);                                           \
  }
// Every call through this wrapper counts as a write, mkdir included, whose signature matches
// creat's.
#define VELMORA_CREAT_LIKE(name)                                                     \
  extern "C" int name(const char* path, mode_t mode) {                              \
    Record(AT_FDCWD, path);                                                          \
    static const auto real = Next<int (*)(const char*, mode_t)>(#name);              \
    return real(path, mode);                                                         \
  }
#define VELMORA_FOPEN_LIKE(name)                                                     \
  extern "C" FILE* name(const char* path, const char* mode) {                       \
    Record(AT_FDCWD, path, WritesWithMode(mode));                                    \
    static const auto real = Next<FILE* (*)(const char*, const char*)>(#name);       \
    return real(path, mode);                                                         \
  }

// The 64-bit variants are wrapped as well, because a library may call them by those names.
VELMORA_OPEN_LIKE(open)
VELMORA_OPEN_LIKE(open64)
VELMORA_OPENAT_LIKE(openat)
VELMORA_OPENAT_LIKE(openat64)
VELMORA_CREAT_LIKE(creat)
VELMORA_CREAT_LIKE(creat64)
VELMORA_CREAT_LIKE(mkdir)
VELMORA_FOPEN_LIKE(fopen)
VELMORA_FOPEN_LIKE(fopen64)

extern "C" int mkstemp(char* pattern) {
  // Recorded after the real call, because that call replaces the trailing XXXXXX in pattern with
  // the name it created.
  static const auto real = Next<int (*)(char*)>("mkstemp");
  const int fd = real(pattern);
  Record(AT_FDCWD, pattern);
  return fd;
}

extern "C" int mkostemp(char* pattern, int flags) {
  // Same order as mkstemp: the path is recorded only once pattern holds the created name.
  static const auto real = Next<int (*)(char*, int)>("mkostemp");
  const int fd = real(pattern, flags);
  Record(AT_FDCWD, pattern);
  return fd;
}
