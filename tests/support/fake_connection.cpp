// The fake connection's script.
#include "tests/support/fake_connection.h"

#include "net/socket_exception.h"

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

FakeConnection& FakeConnection::close() {
  steps_.push_back({Step::close, {}});
  return *this;
}

const FakeConnection::Step* FakeConnection::next(Step::Kind kind) {
  if (played_ == steps_.size() || steps_[played_].kind != kind) {
    return nullptr;
  }
  return &steps_[played_++];
}

void FakeConnection::write(const std::string& command) {
  if (next(Step::close) != nullptr) {
    closed_ = true;
  }
  if (next(Step::refuse_write) != nullptr) {
    throw SocketException("Could not write to socket.");
  }
  sent_ += command;
  const Step* step = next(Step::expect);
  if (step == nullptr || step->bytes != command) {
    failures_ += "unexpected write \"" + command + "\"; ";
  }
}

void FakeConnection::read(std::string& chunk) {
  chunk.clear();
  if (next(Step::close) != nullptr) {
    closed_ = true;
  }
  if (closed_) {
    throw SocketException("Could not read from socket.");
  }
  const Step* step = next(Step::chunk);
  if (step == nullptr) {
    // A real server would leave the loop waiting here for ever.
    failures_ += "a read past the script; ";
    throw SocketException("Could not read from socket.");
  }
  chunk = step->bytes;
}

std::string FakeConnection::failures() const {
  std::string all = failures_;
  if (played_ < steps_.size()) {
    all += std::to_string(steps_.size() - played_) + " steps not played; ";
  }
  return all;
}
