// The standard streams on each system: descriptors a program is started with closed, text and
// binary modes, terminals, and writing a stream that must never hold up the caller.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace net {

// Opens the null device on standard input and standard error where they are closed, so that no
// socket or file the client opens later can take their place: a closed input then reads as
// ended. Returns false when standard output is closed, which is left so. On Windows nothing is
// done and it returns true.
bool secure_standard_descriptors();

// Standard output takes bytes as they are: on Windows no CR is put before each line feed. Nothing
// to do elsewhere.
void make_standard_output_binary();

bool is_terminal(std::FILE* stream);

// Writes `text` into the stream's buffer, by one thread only: where the C library offers it,
// without taking the stream's lock. Gives the count written.
std::size_t write_unlocked(std::FILE* stream, std::string_view text);

// A stream written straight to its descriptor, past the C library's buffer (which is written out
// first), in pieces where the stream cannot take everything at once. On Windows, whose pipes
// cannot be waited on with the sockets, it is written through the C library, whole.
class DirectStream {
 public:
  explicit DirectStream(std::FILE* stream);

  // A pipe, a socket or a terminal, which takes a piece without a wait once it has room; a
  // regular file or a device takes what it is given at once.
  bool in_pieces() const { return pieces_; }
  // True when a piece can go without a wait.
  bool room_now() const;
  // Waits for room; false when a stop signal cut the wait short.
  bool wait_for_room() const;
  // Writes what the stream takes of `size` bytes: the count, or -1 with errno set.
  long write(const char* bytes, std::size_t size) const;

 private:
  std::FILE* stream_;
  int fd_;
  bool pieces_;
};

}  // namespace net
