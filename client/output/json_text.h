// Bytes as the text of a JSON string, in pieces as they arrive. Valid UTF-8 is written as itself,
// with the escapes JSON requires; each byte that is no part of valid UTF-8 is written as a lone
// surrogate escape, \udc80 to \udcff (the byte plus 0xdc00, as Python's surrogateescape does), so
// that every byte can be recovered. A character cut between two pieces is held until the next
// one shows what it is. No I/O here.
#pragma once

#include <string>
#include <string_view>

class JsonText {
 public:
  // Appends `bytes` to `out`, escaped; the last bytes may wait for the next piece.
  void take(std::string_view bytes, std::string& out);

  // The same, written from `out`, which has room(bytes.size()) bytes: the end of what it wrote.
  // For a caller that keeps a buffer of its own and writes every piece of a long answer there.
  char* take(std::string_view bytes, char* out);
  // Room for the escapes of `size` bytes, the bytes waiting from before, and a block more.
  static constexpr std::size_t room(std::size_t size) { return 6 * (size + 3) + 16; }

  // Appends what is waiting: the string ends here.
  void finish(std::string& out);

 private:
  std::string waiting_;  // the start of a character cut off by the end of a piece
};

// `bytes` as a JSON string, quotes included.
std::string json_string(std::string_view bytes);
