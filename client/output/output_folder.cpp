// Making the targets' files. On POSIX each is made relative to the folder's own descriptor, so
// that the folder cannot be swapped for another under the run, and a name that is a symbolic
// link is refused rather than followed. Windows has neither; the names never hold a separator.
#include "client/output/output_folder.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

OutputFolder::OutputFolder(std::string path) : path_(std::move(path)) {
#ifndef _WIN32
  handle_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  failure_ = handle_ < 0 ? errno : 0;
#endif
}

OutputFolder::~OutputFolder() {
#ifndef _WIN32
  if (handle_ >= 0) {
    close(handle_);
  }
#endif
}

std::FILE* OutputFolder::make(const std::string& name, bool binary, int& error) const {
#ifdef _WIN32
  std::FILE* file = std::fopen(path_of(name).c_str(), binary ? "wb" : "w");
  error = file == nullptr ? errno : 0;
  return file;
#else
  // Not blocking while it opens: a pipe of that name with no reader must not stop the run.
  const int fd =
      openat(handle_, name.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, binary ? "wb" : "w");
  if (file == nullptr) {
    error = errno;
    close(fd);
    return nullptr;
  }
  error = 0;
  return file;
#endif
}
