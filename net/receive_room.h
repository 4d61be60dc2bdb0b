// Where a receive puts its bytes: straight into the caller's string while it holds a whole
// receive's room from the receive before, else into scratch of the socket's own, copied out. A
// string cut short by a small chunk is then never filled with zeros again only to be overwritten,
// and a stream of whole receives is copied nowhere.
#pragma once

#include <cstddef>
#include <string>

namespace net {

class ReceiveRoom {
 public:
  // The room for a receive of up to `size` bytes, meant for `chunk`.
  char* room(std::string& chunk, std::size_t size) {
    size_ = size;
    direct_ = chunk.size() == size;
    if (direct_) {
      return &chunk[0];
    }
    if (scratch_.size() < size) {
      scratch_.resize(size);
    }
    return &scratch_[0];
  }

  // The receive took `count` bytes into the room; none when it is 0 or less.
  void took(std::string& chunk, long count) {
    if (count <= 0) {
      chunk.clear();
    } else if (!direct_) {
      chunk.assign(scratch_.data(), static_cast<std::size_t>(count));
    } else if (static_cast<std::size_t>(count) != size_) {
      chunk.resize(static_cast<std::size_t>(count));
    }
  }

 private:
  std::string scratch_;
  std::size_t size_ = 0;
  bool direct_ = false;
};

}  // namespace net
