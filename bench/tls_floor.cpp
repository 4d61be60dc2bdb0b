// The floor of the relay over TLS: the plain floor's job through the same library the client
// uses, one TLS read of at most 500 bytes at a time, each written with one fwrite. It checks no
// certificate: verifying one costs a handshake's time, once.
//
//   tls_floor PORT [END] < commands
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tls_floor PORT [END] < commands\n");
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
    std::perror("tls_floor: connect");
    return 1;
  }
  SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  SSL* const ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) {
    std::fprintf(stderr, "tls_floor: handshake failed\n");
    return 1;
  }
  static char gathered[64 * 1024];
  std::setvbuf(stdout, gathered, _IOFBF, sizeof gathered);
  char* line = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; (length = getline(&line, &capacity, stdin)) > 0;) {
    if (line[length - 1] == '\n') {
      --length;
    }
    std::size_t written = 0;
    SSL_write_ex(ssl, line, static_cast<std::size_t>(length), &written);
    char buffer[500];
    std::string last;
    for (;;) {
      std::size_t got = 0;
      if (SSL_read_ex(ssl, buffer, sizeof buffer, &got) != 1) {
        return 1;
      }
      std::fwrite(buffer, 1, got, stdout);
      // The end may be cut between two reads: the last bytes of the answer are kept.
      const std::size_t kept = got >= end_size ? 0 : std::min(last.size(), end_size - got);
      last = last.substr(last.size() - kept) +
             std::string(buffer + got - std::min(got, end_size), std::min(got, end_size));
      if (last == end) {
        break;
      }
    }
  }
  std::free(line);
  SSL_free(ssl);
  SSL_CTX_free(context);
  close(fd);
  return 0;
}
