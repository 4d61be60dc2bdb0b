// Buffered writing of a redirect file that can tell exactly which bytes were lost.
#include "client/output/redirect_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "net/local_files.h"

namespace {

// Gathers an answer in a fixed buffer and passes it to an unbuffered stream, so that a short write
// tells which bytes are missing. Writing, writing out and closing all go through flush(), which on
// refusal closes the file and moves the rest of the buffer to unwritten_, from where the caller
// takes it.
constexpr std::size_t buffer_size = 64 * 1024;

}  // namespace

RedirectFile::RedirectFile() : buffer_(new char[buffer_size]) {}

RedirectFile::~RedirectFile() {
  close();
}

bool RedirectFile::open(const std::string& name) {
  close();
  unwritten_.clear();
  file_ = net::open_shared_for_output(name.c_str());
  if (file_ == nullptr) {
    return false;
  }
  // The gathering is ours, so a refused write shows exactly how much got through.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

bool RedirectFile::write(std::string_view text) {
  while (!text.empty()) {
    // A failed flush has already put the older buffered bytes into unwritten_, so appending the
    // remaining text keeps the answer's order.
    if (file_ == nullptr || (used_ == buffer_size && !flush())) {
      unwritten_.append(text);
      return false;
    }
    const std::size_t piece = std::min(text.size(), buffer_size - used_);
    std::memcpy(buffer_.get() + used_, text.data(), piece);
    used_ += piece;
    text.remove_prefix(piece);
  }
  return true;
}

bool RedirectFile::flush() {
  const std::size_t taken = std::fwrite(buffer_.get(), 1, used_, file_);
  if (taken != used_) {
    // If 60 of 100 bytes were taken, the last 40 are kept.
    unwritten_.append(buffer_.get() + taken, used_ - taken);
    used_ = 0;
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  used_ = 0;
  return true;
}

bool RedirectFile::write_out() {
  return file_ == nullptr || used_ == 0 || flush();
}

bool RedirectFile::close() {
  if (file_ == nullptr) {
    return true;
  }
  const bool flushed = used_ == 0 || flush();
  // The failed flush has already closed the file, so closing it here again would be wrong.
  if (!flushed) {
    return false;
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

std::string RedirectFile::take_unwritten() {
  return std::exchange(unwritten_, {});
}
