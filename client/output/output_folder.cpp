// Making the targets' files. On POSIX each is made relative to the folder's own descriptor, so
// that the folder cannot be swapped for another under the run, and a name that is a symbolic
// link is refused rather than followed. Windows has neither; the names never hold a separator.
#include "client/output/output_folder.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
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
  // A file of that name is taken away and made again, not written through: another name for
  // the same file (a hard link) is left as it was, and the new file has the user's umask, not
  // the old file's mode. What is no file of its own (a pipe, a device) is written to as it is,
  // and a symbolic link is not followed.
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat existing {};
  if (fstatat(handle_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      error = ELOOP;
      return nullptr;
    }
    if (S_ISREG(existing.st_mode) && unlinkat(handle_, name.c_str(), 0) != 0) {
      error = errno;
      return nullptr;
    }
    if (!S_ISREG(existing.st_mode)) {
      flags &= ~O_EXCL;  // opened as it is; not blocking, so a pipe with no reader stops nothing
    }
  }
  const int fd = openat(handle_, name.c_str(), flags, 0666);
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

std::string OutputFolder::reason(int error) {
  if (error == ELOOP) {
    return "it is a symbolic link, which is not followed";
  }
  if (error == EEXIST) {
    return "another file of that name was made meanwhile";
  }
  return std::strerror(error);
}
