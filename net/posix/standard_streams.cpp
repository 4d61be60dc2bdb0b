// The standard streams on POSIX.
#include "net/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "net/platform.h"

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

namespace net {

bool secure_standard_descriptors() {
  const bool output_open = !is_closed(STDOUT_FILENO);
  for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (is_closed(fd)) {
      open_null_device_on(fd);
    }
  }
  return output_open;
}

void make_standard_output_binary() {}

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

std::size_t write_unlocked(std::FILE* stream, std::string_view text) {
#ifdef __GLIBC__
  return fwrite_unlocked(text.data(), 1, text.size(), stream);
#else
  return std::fwrite(text.data(), 1, text.size(), stream);
#endif
}

DirectStream::DirectStream(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
  std::fflush(stream_);  // what the C library holds for the stream goes out before the rest
  struct stat status {};
  pieces_ = fstat(fd_, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ||
            isatty(fd_) != 0;
}

bool DirectStream::room_now() const {
  pollfd room{fd_, POLLOUT, 0};
  return poll(&room, 1, 0) > 0;
}

bool DirectStream::wait_for_room() const {
  return wait_for(fd_, Direction::write, std::nullopt) != Waited::interrupted;
}

long DirectStream::write(const char* bytes, std::size_t size) const {
  ssize_t written;
  while ((written = ::write(fd_, bytes, size)) < 0 && errno == EINTR) {
  }
  return static_cast<long>(written);
}

}  // namespace net
