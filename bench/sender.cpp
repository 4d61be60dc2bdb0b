// The peer for the relay benchmark: answers "bytes N" with N bytes of text and "Ok", "lines N"
// with N bytes of text and a last line "END", and any other command with "x\nOk", as fast as the
// socket takes it. One thread a connection; a
// connection ends when the client closes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A block of text lines that holds no "Ok".
std::string make_block() {
  std::string block;
  while (block.size() < 64 * 1024) {
    block += "0x0000: 0x00 0x11 0x22 0x33 0x44 0x55 0x66 0x77 0x88 0x99 0xaa 0xbb\n";
  }
  block.resize(64 * 1024);
  return block;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
    if (put <= 0) {
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool send_bytes(int fd, unsigned long long count, const std::string& block, const char* end) {
  std::string last;
  while (count > block.size()) {
    if (!send_all(fd, block.data(), block.size())) {
      return false;
    }
    count -= block.size();
  }
  last = block.substr(0, count) + end;
  return send_all(fd, last.data(), last.size());
}

void serve(int fd, const std::string* block) {
  char command[4096];
  for (;;) {
    const ssize_t got = recv(fd, command, sizeof command - 1, 0);
    if (got <= 0) {
      break;
    }
    command[got] = '\0';
    unsigned long long count = 0;
    const bool ok =
        std::sscanf(command, "bytes %llu", &count) == 1   ? send_bytes(fd, count, *block, "Ok")
        : std::sscanf(command, "lines %llu", &count) == 1 ? send_bytes(fd, count, *block, "\nEND\n")
                                                          : send_all(fd, "x\nOk", 4);
    if (!ok) {
      break;
    }
  }
  close(fd);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("sender");
    return 1;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  static const std::string block = make_block();
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) {
      std::thread(serve, fd, &block).detach();
    }
  }
}
