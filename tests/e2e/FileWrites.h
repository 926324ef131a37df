// Records the paths that anything in this process opens while a watch runs,
// and apart from them those opened for writing. The test binary defines open(), fopen() and their relatives
// itself and exports them, so the shared libraries (Qt, libcurl, OpenSSL)
// bind to these first; each records, then calls the C library's own.
// Not seen: system calls made directly, without the C library's wrappers.
#pragma once

#include <string>
#include <vector>

namespace velmora::e2e {

class FileWriteWatch {
 public:
  FileWriteWatch();
  ~FileWriteWatch();
  FileWriteWatch(const FileWriteWatch&) = delete;
  FileWriteWatch& operator=(const FileWriteWatch&) = delete;

  // Every path opened for writing, created or made a directory so far.
  std::vector<std::string> Paths() const;
  // Every path opened so far, for reading too.
  std::vector<std::string> Opened() const;
};

}  // namespace velmora::e2e
