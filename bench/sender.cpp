// The peer for the relay benchmark: answers "bytes N" with N bytes of text and "Ok", "lines N"
// with N bytes of text and a last line "END", "counted N" with memcached's "VALUE k 0 N", N bytes
// and "END", "block N" with POP3's "+OK", N bytes of lines and a line ".", and any other command
// with "x\nOk", as fast as the
// socket takes it. One thread a connection; a connection ends when the client closes it. Given a
// certificate and its key, it speaks TLS on a second port, printed after the first.
//
//   sender [CERT KEY]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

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

// A connection, plain or over TLS.
struct Link {
  int fd;
  SSL* ssl;  // nullptr: plain

  ssize_t put(const char* data, std::size_t size) const {
    if (ssl == nullptr) {
      return send(fd, data, size, MSG_NOSIGNAL);
    }
    std::size_t written = 0;
    return SSL_write_ex(ssl, data, size, &written) == 1 ? static_cast<ssize_t>(written) : -1;
  }
  ssize_t get(char* data, std::size_t size) const {
    if (ssl == nullptr) {
      return recv(fd, data, size, 0);
    }
    std::size_t read = 0;
    return SSL_read_ex(ssl, data, size, &read) == 1 ? static_cast<ssize_t>(read) : -1;
  }
};

bool send_all(const Link& link, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = link.put(data, size);
    if (put <= 0) {
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool send_bytes(const Link& link, unsigned long long count, const std::string& block,
                const char* end) {
  std::string last;
  while (count > block.size()) {
    if (!send_all(link, block.data(), block.size())) {
      return false;
    }
    count -= block.size();
  }
  last = block.substr(0, count) + end;
  return send_all(link, last.data(), last.size());
}

bool send_counted(const Link& link, unsigned long long count, const std::string& block) {
  const std::string header = "VALUE k 0 " + std::to_string(count) + "\r\n";
  return send_all(link, header.data(), header.size()) &&
         send_bytes(link, count, block, "\r\nEND\r\n");
}

void serve(int fd, SSL_CTX* tls, const std::string* block) {
  Link link{fd, nullptr};
  if (tls != nullptr) {
    link.ssl = SSL_new(tls);
    SSL_set_fd(link.ssl, fd);
    if (SSL_accept(link.ssl) != 1) {
      SSL_free(link.ssl);
      close(fd);
      return;
    }
  }
  char command[4096];
  for (;;) {
    const ssize_t got = link.get(command, sizeof command - 1);
    if (got <= 0) {
      break;
    }
    command[got] = '\0';
    unsigned long long count = 0;
    const bool ok =
        std::sscanf(command, "bytes %llu", &count) == 1 ? send_bytes(link, count, *block, "Ok")
        : std::sscanf(command, "lines %llu", &count) == 1
            ? send_bytes(link, count, *block, "\nEND\n")
        : std::sscanf(command, "counted %llu", &count) == 1 ? send_counted(link, count, *block)
        : std::sscanf(command, "block %llu", &count) == 1
            ? send_all(link, "+OK\r\n", 5) && send_bytes(link, count, *block, "\r\n.\r\n")
            : send_all(link, "x\nOk", 4);
    if (!ok) {
      break;
    }
  }
  SSL_free(link.ssl);
  close(fd);
}

int listener_on_loopback() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::perror("sender");
    std::exit(1);
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%d\n", ntohs(address.sin_port));
  return listener;
}

[[noreturn]] void accept_for_ever(int listener, SSL_CTX* tls, const std::string* block) {
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) {
      std::thread(serve, fd, tls, block).detach();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  static const std::string block = make_block();
  const int plain = listener_on_loopback();
  SSL_CTX* tls = nullptr;
  if (argc == 3) {
    tls = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(tls, argv[1]) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, argv[2], SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "sender: cannot read the certificate or key\n");
      return 1;
    }
    const int secure = listener_on_loopback();
    std::thread(accept_for_ever, secure, tls, &block).detach();
  }
  std::fflush(stdout);
  accept_for_ever(plain, nullptr, &block);
}
