// Closed standard descriptors on POSIX.
#include "client/process/standard_descriptors.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#include <cstdio>

bool secure_standard_descriptors() {
  return true;
}

void make_standard_output_binary() {
  _setmode(_fileno(stdout), _O_BINARY);
}

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

bool is_closed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// The null device is opened wherever the system puts it, then moved: with 1 closed as well,
// the lowest free descriptor would be the wrong one.
void open_null_device_on(int fd) {
  const int null_device = open("/dev/null", O_RDWR);
  if (null_device >= 0 && null_device != fd) {
    dup2(null_device, fd);
    close(null_device);
  }
}

}  // namespace

void make_standard_output_binary() {}

bool secure_standard_descriptors() {
  const bool output_open = !is_closed(STDOUT_FILENO);
  for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (is_closed(fd)) {
      open_null_device_on(fd);
    }
  }
  return output_open;
}

#endif
