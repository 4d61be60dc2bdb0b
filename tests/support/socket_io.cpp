// Socket helpers for the tests.
#include "tests/support/socket_io.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Takes dotted IPv4 only: inet_pton gives 1 for a well-formed address and nothing else, so "::1"
// throws here. The port comes in host order and is stored in network order.
sockaddr_in address_of(const std::string& address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return where;
}

// A colon in the address chooses IPv6. Either way the port stays 0, so that the kernel picks a
// free one at the bind, and local_port reads it back. The caller owns the descriptor.
int bound_socket(const std::string& address) {
  if (address.find(':') != std::string::npos) {
    // The IPv6 loopback, "::1".
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1 || fd < 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
      throw std::runtime_error("cannot bind on " + address);
    }
    return fd;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = address_of(address, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot bind on " + address);
  }
  return fd;
}

// The port of an IPv4 or IPv6 address, in network order.
std::uint16_t port_of(const sockaddr_storage& address) {
  // Left in network order because the diagnostics request takes its ports that way; local_port is
  // the one that converts.
  return address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

// The bytes of an IPv4 or IPv6 address into `to`, which has room for either.
void copy_address(const sockaddr_storage& address, std::uint32_t (&to)[4]) {
  // An IPv4 address fills the first of the four words only, so the caller's array must already be
  // zero in the others, as tcp_question leaves it.
  if (address.ss_family == AF_INET) {
    std::memcpy(to, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
  } else {
    std::memcpy(to, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
  }
}

// A question to the kernel's socket diagnostics about the TCP sockets of `family` in `states`.
struct DiagnosticsQuestion {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// `states` is a mask with one bit for each TCP state: 1u << TCP_LISTEN asks for listeners alone,
// ~0u for sockets in whatever state. The fields not set here stay zero.
DiagnosticsQuestion tcp_question(int family, std::uint32_t states, std::uint16_t flags) {
  DiagnosticsQuestion question{};
  question.header.nlmsg_len = sizeof question;
  question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.header.nlmsg_flags = flags;
  question.request.sdiag_family = static_cast<std::uint8_t>(family);
  question.request.sdiag_protocol = IPPROTO_TCP;
  question.request.idiag_states = states;
  return question;
}

// A netlink socket that has been asked `question`, its answers to be read; -1 where the kernel
// cannot be asked.
int asked(const DiagnosticsQuestion& question) {
  const int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  // A question sent only in part counts as not asked. The descriptor is closed here, so a caller
  // has one to close only when the result is not negative.
  if (diagnostics >= 0 && send(diagnostics, &question, sizeof question, 0) != sizeof question) {
    ::close(diagnostics);
    return -1;
  }
  return diagnostics;
}

// The kernel's queues of the peer of `fd`, a socket on this machine, asked for by its addresses:
// the unread bytes, or -1 when that socket is gone. Absent when the kernel cannot be asked this
// way (no socket diagnostics).
std::optional<long> unread_as_diagnosed(const sockaddr_storage& ours,
                                        const sockaddr_storage& theirs) {
  // Without NLM_F_DUMP the kernel looks up the one socket that has these addresses, so a single
  // receive holds the whole answer.
  DiagnosticsQuestion question = tcp_question(ours.ss_family, ~0u, NLM_F_REQUEST);
  inet_diag_req_v2& request = question.request;
  // The cookie would name one particular socket; this value tells the kernel to match by the
  // addresses alone.
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // The peer's socket: its source is where `fd` is connected to.
  request.id.idiag_sport = port_of(theirs);
  // Say `fd` is at port 5000 and connected to port 40000: the question then has source 40000 and
  // destination 5000, which is the connection seen from the peer's end.
  request.id.idiag_dport = port_of(ours);
  copy_address(theirs, request.id.idiag_src);
  copy_address(ours, request.id.idiag_dst);
  const int diagnostics = asked(question);
  if (diagnostics < 0) {
    return std::nullopt;
  }
  // Aligned because the bytes are read in place as a netlink header.
  alignas(nlmsghdr) char reply[8192];
  const ssize_t got = recv(diagnostics, reply, sizeof reply, 0);
  ::close(diagnostics);
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  // The size is checked first, so that NLMSG_OK reads a length field that was really received.
  if (got < static_cast<ssize_t>(sizeof *header) || !NLMSG_OK(header, got)) {
    return std::nullopt;
  }
  if (header->nlmsg_type == NLMSG_ERROR) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    // ENOENT is an answer, that no such socket exists, and becomes -1. Another error means that
    // the kernel could not tell, and the absent result sends unread_by_peer to the table instead.
    return error->error == -ENOENT ? std::optional<long>(-1) : std::nullopt;
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
    return std::nullopt;
  }
  return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_rqueue;
}

// The same from the kernel's table of every IPv4 TCP socket, /proc/net/tcp, which costs a read of
// the whole table: where sockets are many, far more than the question.
long unread_as_listed(const sockaddr_storage& ours, const sockaddr_storage& theirs) {
  const auto& to = reinterpret_cast<const sockaddr_in&>(ours);
  const auto& from = reinterpret_cast<const sockaddr_in&>(theirs);
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "%08X:%04X", from.sin_addr.s_addr, ntohs(from.sin_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", to.sin_addr.s_addr, ntohs(to.sin_port));
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, source, destination, state, queues;
    // The table's heading line goes through here too, but its words equal no address.
    fields >> slot >> source >> destination >> state >> queues;
    if (source == local && destination == remote) {
      // The column holds the send and receive queues in hexadecimal, split by a colon:
      // "00000000:0000001A" gives 26 unread bytes.
      return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return -1;
}

// How many received bytes the peer of `fd`, a socket on this machine, has not yet read: -1 when
// its socket is gone.
long unread_by_peer(int fd) {
  sockaddr_storage ours{}, theirs{};
  socklen_t length = sizeof ours;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &length);
  // Set again because getsockname has overwritten it with the size of the address it stored.
  length = sizeof theirs;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
    return -1;
  }
  // Tests whether there is an answer, not its value: 0 and -1 are both answers and are returned as
  // they are.
  if (const std::optional<long> unread = unread_as_diagnosed(ours, theirs)) {
    return *unread;
  }
  return ours.ss_family == AF_INET ? unread_as_listed(ours, theirs) : -1;
}

// The inodes of the sockets that listen at `port` of 127.0.0.1 (or of every address), asked of
// the kernel's socket diagnostics; absent where it cannot be asked.
std::optional<std::vector<unsigned>> listeners_at(int port) {
  const int diagnostics =
      asked(tcp_question(AF_INET, 1u << TCP_LISTEN, NLM_F_REQUEST | NLM_F_DUMP));
  if (diagnostics < 0) {
    return std::nullopt;
  }
  // Starts as a present but empty list, which means that nothing listens there; absent is kept for
  // a kernel that could not be asked.
  std::optional<std::vector<unsigned>> inodes(std::in_place);
  alignas(nlmsghdr) char reply[16384];
  for (bool done = false; !done;) {
    ssize_t got = recv(diagnostics, reply, sizeof reply, 0);
    // A list cut short is dropped whole, so that listens_in does not take a missing entry for
    // proof that the socket is someone else's.
    if (got <= 0) {
      inodes.reset();
      break;
    }
    // One receive may hold several messages. NLMSG_NEXT takes each one's length off `got`, and the
    // dump may go on over further receives until its closing message.
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, got);
         header = NLMSG_NEXT(header, got)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The question filters by state only, so the port is picked out here.
      if (ntohs(found->id.idiag_sport) == port) {
        inodes->push_back(found->idiag_inode);
      }
    }
  }
  ::close(diagnostics);
  return inodes;
}

}  // namespace

// Joins two views of a socket: the inodes that the kernel reports for the port, and the links in
// the process's descriptor folder, which name sockets by inode.
bool listens_in(int pid, int port) {
  const std::optional<std::vector<unsigned>> inodes = listeners_at(port);
  if (!inodes) {
    return true;
  }
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* const descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(descriptors)) {
    // readlink writes no terminating null; the zeroed array and the byte held back supply it.
    char target[64] = {};
    const std::string link = folder + "/" + entry->d_name;
    // Skips "." and "..", which are not links, and descriptors closed since the folder was read.
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) {
      continue;
    }
    for (const unsigned inode : *inodes) {
      found = found || std::string(target) == "socket:[" + std::to_string(inode) + "]";
    }
  }
  closedir(descriptors);
  return found;
}

// SIOCOUTQ counts the bytes that the peer's kernel has not acknowledged, sent or not. A query that
// fails counts as delivered, so that a wait for a dead connection ends.
bool all_delivered(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  int unacknowledged = 0;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
         info.tcpi_state == TCP_CLOSE || ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 ||
         unacknowledged == 0;
}

bool wait_until_peer_took(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  for (;;) {
    const long unread = unread_by_peer(fd);
    // An empty queue at the peer is not enough by itself, since bytes may still be on their way to
    // it; a negative count means that the peer's socket is gone.
    if (unread < 0 || (all_delivered(fd) && unread == 0)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  // A signal restarts the wait with the whole limit.
  while ((ready = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

// The limit holds for each wait and not for the total, so a peer that keeps sending can keep this
// going longer. The result does not tell a close from a time-out.
std::string receive_to_the_end(int fd, std::chrono::milliseconds limit) {
  std::string got;
  char bytes[4096];
  while (wait_readable(fd, limit)) {
    const ssize_t size = ::recv(fd, bytes, sizeof bytes, 0);
    if (size <= 0) {
      break;
    }
    got.append(bytes, static_cast<std::size_t>(size));
  }
  return got;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result; the default SIGPIPE
    // would end the test program.
    const ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    // A send may take only part: if 4 of 10 bytes went out, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

int listen_on(const std::string& address, int backlog) {
  const int fd = bound_socket(address);
  if (listen(fd, backlog) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  return fd;
}

int connect_to(const std::string& address, int port, int segment) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (segment > 0) {
    // Has to come before connect, because the segment size is announced in the handshake.
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  const sockaddr_in where = address_of(address, port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port));
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  return where.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

// Relies on fd_ being declared before port_: members are initialised in the order of declaration,
// and local_port needs the bound socket.
UnusedPort::UnusedPort() : fd_(bound_socket("127.0.0.1")), port_(local_port(fd_)) {}

UnusedPort::~UnusedPort() {
  close(fd_);
}

// With a backlog of 0 the queue holds one connection that is never accepted; the filler is it.
FullListener::FullListener()
    : listener_(listen_on("127.0.0.1", 0)),
      filler_(connect_to("127.0.0.1", local_port(listener_))),
      port_(local_port(listener_)) {}

FullListener::~FullListener() {
  close(filler_);
  close(listener_);
}

DeafListener::DeafListener() : listener_(listen_on("127.0.0.1", 1)), port_(local_port(listener_)) {
  // Set on the listener before a client is accepted, since the accepted socket inherits its buffer
  // size.
  const int small = 4096;
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (::pipe(done_) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  holds_ = std::thread([this] {
    if (wait_readable(listener_)) {
      const int fd = accept(listener_, nullptr, nullptr);
      // Keeps the client's socket open and unread until the destructor writes its byte or the wait
      // limit passes.
      wait_readable(done_[0]);
      close(fd);
    }
  });
}

// The thread is woken and joined before the descriptors are closed, because it still uses the
// listener and the pipe until then.
DeafListener::~DeafListener() {
  static_cast<void>(::write(done_[1], "x", 1));
  holds_.join();
  for (const int fd : {listener_, done_[0], done_[1]}) {
    close(fd);
  }
}
