// The fake connection's script.
#include "tests/support/fake_connection.h"

#include <algorithm>
#include <utility>
#include "client/drive/failure_texts.h"

#include "net/socket_exception.h"

// Plays a script from front to back: the builders append steps to steps_, and played_ is the index
// of the next one, which a write, read or wait takes only when it is of a kind that call handles.
// A close or reset step is used up once, but closed_ and reset_ keep its effect for later reads.
// What goes against the script is gathered in failures_, and an unexpected write does not throw,
// so a test must look at failures() after the run.
FakeConnection& FakeConnection::expect(std::string command) {
  steps_.push_back({Step::expect, std::move(command)});
  return *this;
}

FakeConnection& FakeConnection::refuse_write() {
  steps_.push_back({Step::refuse_write, {}});
  return *this;
}

FakeConnection& FakeConnection::chunk(std::string bytes) {
  steps_.push_back({Step::chunk, std::move(bytes)});
  return *this;
}

FakeConnection& FakeConnection::pause() {
  steps_.push_back({Step::pause, {}});
  return *this;
}

FakeConnection& FakeConnection::signal() {
  steps_.push_back({Step::signal, {}});
  return *this;
}

FakeConnection& FakeConnection::close() {
  steps_.push_back({Step::close, {}});
  return *this;
}

FakeConnection& FakeConnection::reset(int error) {
  steps_.push_back({Step::reset, {}, error});
  return *this;
}

FakeConnection& FakeConnection::time_out() {
  steps_.push_back({Step::time_out, {}});
  return *this;
}

// Uses up the next step only if it has this kind, so callers can probe for one kind after another.
// The pointer goes into steps_ and holds only until the script is added to or reordered.
const FakeConnection::Step* FakeConnection::next(Step::Kind kind) {
  if (played_ == steps_.size() || steps_[played_].kind != kind) {
    return nullptr;
  }
  return &steps_[played_++];
}

void FakeConnection::pass_unread_chunks() {
  std::size_t after = played_;
  while (after < steps_.size() && steps_[after].kind == Step::chunk) {
    ++after;
  }
  // With chunk A, chunk B, expect C next, the rotation gives C, A, B: the write finds its command
  // and the chunks keep their order. Any other step behind the chunks leaves the script as it is.
  if (after > played_ && after < steps_.size() && steps_[after].kind == Step::expect) {
    std::rotate(steps_.begin() + static_cast<long>(played_),
                steps_.begin() + static_cast<long>(after),
                steps_.begin() + static_cast<long>(after) + 1);
  }
}

void FakeConnection::write(std::string_view command) {
  if (unread_chunks_wait) {
    pass_unread_chunks();
  }
  // A close or reset played here does not fail the write, which is still checked below; the reads
  // after it fail.
  if (next(Step::close) != nullptr) {
    closed_ = true;
  }
  if (const Step* reset = next(Step::reset)) {
    closed_ = reset_ = true;
    reset_error_ = reset->error;
  }
  if (next(Step::refuse_write) != nullptr) {
    throw SocketException("Could not write to socket.");
  }
  if (next(Step::time_out) != nullptr) {
    throw SocketTimeout("No answer within 1 s.");
  }
  // Reached only when the write was neither refused nor timed out, so sent() leaves those commands
  // out.
  sent_ += command;
  const Step* step = next(Step::expect);
  if (step == nullptr || step->bytes != command) {
    failures_ += "unexpected write \"" + std::string(command) + "\"; ";
  }
}

// The caller passes what is left of the command each time. With room 4, ten bytes go as 4, 0, 4,
// 0, 2, and the last call, taking all it was given, hands the whole command to write().
std::size_t FakeConnection::write_now(std::string_view bytes) {
  if (room == 0) {
    return Connection::write_now(bytes);
  }
  if (full_) {
    full_ = false;
    return 0;
  }
  full_ = true;
  const std::size_t taken = std::min(room, bytes.size());
  partial_.append(bytes.substr(0, taken));
  if (taken == bytes.size()) {
    write(std::exchange(partial_, {}));
  }
  return taken;
}

bool FakeConnection::read_arrived(std::string& chunk) {
  chunk.clear();
  if (next(Step::close) != nullptr) {
    closed_ = true;
  }
  if (const Step* reset = next(Step::reset)) {
    closed_ = reset_ = true;
    reset_error_ = reset->error;
  }
  // Tested before closed_, which a reset sets too, or the error number would be lost.
  if (reset_) {
    throw ConnectionFailed("Could not read from socket.", reset_error_);
  }
  if (closed_) {
    throw SocketException("Could not read from socket.");
  }
  // A pause means nothing has arrived, until the loop has waited for it.
  if (!waited_ && played_ < steps_.size() && steps_[played_].kind == Step::pause) {
    return false;
  }
  next(Step::pause);
  if (unread_chunks_wait && waiting_for_the_client()) {
    return false;
  }
  const Step* step = next(Step::chunk);
  if (step == nullptr) {
    // The step stays in the script for the wait that follows to play.
    if (played_ < steps_.size() &&
        (steps_[played_].kind == Step::signal || steps_[played_].kind == Step::time_out)) {
      return false;
    }
    // A real server would leave the loop waiting here for ever.
    failures_ += "a read past the script; ";
    throw SocketException("Could not read from socket.");
  }
  waited_ = false;
  chunk = step->bytes;
  return true;
}

// The server sends nothing more until the client sends its next command, or at all.
bool FakeConnection::waiting_for_the_client() const {
  return played_ == steps_.size() || steps_[played_].kind == Step::expect;
}

net::Waited FakeConnection::wait_for_data() {
  // Runs before the script is looked at.
  on_wait();
  waited_ = true;
  if (unread_chunks_wait && waiting_for_the_client()) {
    // A real server would leave the loop waiting here for ever.
    failures_ += "a wait past the script; ";
    throw SocketException("Could not read from socket.");
  }
  if (next(Step::signal) != nullptr) {
    // The signal is raised before the wait returns, so the caller can already find it held.
    on_signal();
    return net::Waited::interrupted;
  }
  if (next(Step::time_out) != nullptr) {
    throw SocketTimeout("No answer within 1 s.");
  }
  return net::Waited::ready;
}

net::Waited FakeConnection::wait_beside(SOCKET input, net::Limit limit, bool& input_ready) {
  on_wait();
  if (input == INVALID_SOCKET && limit && waiting_for_the_client() && !closed_) {
    input_ready = false;
    return net::Waited::timed_out;  // the pause the loop waits out
  }
  // A closed connection counts as ready on the server's side even at the script's end, so that the
  // loop reads and meets the failure.
  input_ready = waiting_for_the_client() && !closed_;
  if (input_ready) {
    on_input();
    return net::Waited::ready;
  }
  if (next(Step::signal) != nullptr) {
    on_signal();
    return net::Waited::interrupted;
  }
  waited_ = true;
  return net::Waited::ready;
}

std::string FakeConnection::failures() const {
  std::string all = failures_;
  if (played_ < steps_.size()) {
    all += std::to_string(steps_.size() - played_) + " steps not played; ";
  }
  return all;
}

bool FakeConnection::closed_already() {
  if (next(Step::close) != nullptr) {
    closed_ = true;  // as a look at the socket would find it
  }
  return closed_;
}
