// Files on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "net/local_files.h"

namespace net {

std::FILE* open_shared_for_output(const char* name) {
  return std::fopen(name, "w");
}

std::FILE* open_private_for_append(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "a");
  if (file == nullptr) {
    close(fd);
  }
  return file;
}

std::tm local_fields(std::time_t seconds) {
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

Folder::Folder(const std::string& path) : path_(path) {
  handle_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  failure_ = handle_ < 0 ? errno : 0;
}

Folder::~Folder() {
  if (handle_ >= 0) {
    close(handle_);
  }
}

std::FILE* Folder::make(const std::string& name, bool binary, int& error) const {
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
}

}  // namespace net
