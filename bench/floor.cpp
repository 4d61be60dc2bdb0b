// The least program that does the client's job, to measure the client against: read a
// command line, send it, and write every 500-byte receive of the answer with one fwrite into a
// 64 KiB buffer until the answer ends in "Ok" (or the END text given), however the receives cut
// it. No redirect, no prompts, no checks beyond that.
//
// With --strong, the floor a client that reads as much as it likes is measured against: each
// receive takes up to 64 KiB and goes out at once with one write of its own, so that a 1 GiB
// answer costs a receive and a write per 64 KiB, and each small answer of a lock-step exchange is
// written before the next command goes.
//
//   floor [--strong] PORT [END] < commands
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes all of `bytes` to standard output, straight to its descriptor.
bool write_all(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, bytes, size);
    if (put <= 0) {
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool strong = argc > 1 && std::strcmp(argv[1], "--strong") == 0;
  if (strong) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: floor [--strong] PORT [END] < commands\n");
    return 2;
  }
  const char* const end = argc == 3 ? argv[2] : "Ok";
  const std::size_t end_size = std::strlen(end);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    std::perror("floor: connect");
    return 1;
  }
  // As large a buffer as the client's, which glibc would not give a pipe by itself.
  static char gathered[64 * 1024];
  std::setvbuf(stdout, gathered, _IOFBF, sizeof gathered);
  char* line = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; (length = getline(&line, &capacity, stdin)) > 0;) {
    if (line[length - 1] == '\n') {
      --length;
    }
    send(fd, line, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    static char buffer[64 * 1024];
    const std::size_t receive_size = strong ? sizeof buffer : 500;
    std::string last;
    for (;;) {
      const ssize_t got = recv(fd, buffer, receive_size, 0);
      if (got <= 0) {
        return 1;
      }
      if (strong ? !write_all(buffer, static_cast<std::size_t>(got))
                 : std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout) !=
                       static_cast<std::size_t>(got)) {
        return 1;
      }
      // The end may be cut between two receives: the last bytes of the answer are kept.
      const auto size = static_cast<std::size_t>(got);
      const std::size_t kept = size >= end_size ? 0 : std::min(last.size(), end_size - size);
      last = last.substr(last.size() - kept) +
             std::string(buffer + size - std::min(size, end_size), std::min(size, end_size));
      if (last == end) {
        break;
      }
    }
  }
  std::free(line);
  close(fd);
  return 0;
}
