// The file that one redirected answer is written into.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// Gathers writes in a fixed buffer, so memory stays the same whatever the answer's size.
// When the system refuses a write, the bytes it did not take are kept so that the caller can
// show them elsewhere: nothing of the answer is lost.
class RedirectFile {
 public:
  RedirectFile();
  ~RedirectFile();

  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

  // Opens `name` afresh, created or emptied. Returns false when it cannot be opened. Any
  // failure of an earlier file is forgotten.
  bool open(const std::string& name);

  // Appends `text`. Returns false when the file refused bytes: it is closed then, and
  // take_unwritten() gives every byte that did not reach it, this text included.
  bool write(std::string_view text);

  // Writes out what is gathered, so that it is in the file and no longer in a buffer. Returns
  // false when bytes were refused, as write() does.
  bool write_out();

  // Writes out what is gathered and closes the file. Returns false when bytes were refused
  // (take_unwritten() gives them) or the close failed. Closing no open file succeeds.
  bool close();

  // Hands over the bytes that did not reach the file.
  std::string take_unwritten();

 private:
  bool flush();

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::string unwritten_;
};
