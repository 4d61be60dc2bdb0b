// The scripted listener's socket work.
#include "tests/support/scripted_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/socket_io.h"
#include "tests/support/text_compare.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string shown(const std::string& bytes) {
  return shown_bytes(bytes);
}

}  // namespace

ScriptedListener::ScriptedListener(const std::string& address)
    : listen_fd_(listen_on(address, 4)), port_(local_port(listen_fd_)) {
  // finish writes a byte to this pipe to wake the thread while it waits for a client.
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
}

ScriptedListener::~ScriptedListener() {
  // The thread uses the descriptors closed below, so it must be joined first. After an earlier
  // finish it is no longer joinable.
  if (thread_.joinable()) {
    finish();
  }
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

ScriptedListener& ScriptedListener::expect(std::string bytes) {
  // The playing thread reads the steps without the lock, so the script must be complete before
  // start.
  steps_.push_back({Step::expect, std::move(bytes)});
  return *this;
}

ScriptedListener& ScriptedListener::send(std::string bytes) {
  steps_.push_back({Step::send, std::move(bytes)});
  return *this;
}

ScriptedListener& ScriptedListener::close() {
  steps_.push_back({Step::close, {}});
  return *this;
}

ScriptedListener& ScriptedListener::reset() {
  steps_.push_back({Step::reset, {}});
  return *this;
}

ScriptedListener& ScriptedListener::take_the_rest() {
  steps_.push_back({Step::take_the_rest, {}});
  return *this;
}

ScriptedListener& ScriptedListener::hold() {
  steps_.push_back({Step::hold, {}});
  return *this;
}

ScriptedListener& ScriptedListener::hold_once_delivered() {
  steps_.push_back({Step::hold_once_delivered, {}});
  return *this;
}

bool ScriptedListener::wait_until_holding() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The script stands at a hold while more holds have been reached than released: 2 reached and 1
  // released means it waits at the second.
  const auto at_hold = [this] { return holds_reached_ > releases_; };
  // The end of the script also ends the wait. mark_played has then set both counts to 0, so the
  // answer is false at once, not after the time-out.
  return played_.wait_for(lock, wait_limit, [&] { return at_hold() || all_played_; }) && at_hold();
}

void ScriptedListener::release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Catches up with the holds reached instead of adding one, so a call made before the first hold
  // leaves both at 0, and that hold still waits.
  releases_ = holds_reached_;
  played_.notify_all();
}

// Makes play accept that no client comes, and record a failure if one does.
ScriptedListener& ScriptedListener::expect_no_connection() {
  no_connection_ = true;
  return *this;
}

void ScriptedListener::start() {
  thread_ = std::thread([this] { play(); });
}

void ScriptedListener::wait_until_played() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A script that failed or found no client counts as played too; finish reports what went wrong.
  if (!played_.wait_for(lock, wait_limit, [this] { return all_played_; })) {
    ADD_FAILURE() << "the script was not played within the time-out";
  }
}

// Ends every wait that the test controls, joins the thread, and only then reads the failure and
// the received bytes, which the thread writes without the lock. A second call returns the same
// bytes and does not report the failure again.
std::string ScriptedListener::finish() {
  {
    // A hold the script has not reached yet must not wait once the test has ended.
    const std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  release();
  if (!finished_ && thread_.joinable()) {
    const char stop = 1;
    if (write(stop_pipe_[1], &stop, 1) != 1) {
      ADD_FAILURE() << "cannot stop the listener";
    }
    thread_.join();
    finished_ = true;
    if (!failure_.empty()) {
      ADD_FAILURE() << "listener on port " << port_ << ": " << failure_;
    }
  }
  return received_;
}

void ScriptedListener::fail(const std::string& why) {
  // Keeps the first failure, as later ones may only follow from it.
  if (failure_.empty()) {
    failure_ = why;
  }
}

void ScriptedListener::mark_played() {
  const std::lock_guard<std::mutex> lock(mutex_);
  all_played_ = true;
  releases_ = holds_reached_ = 0;
  played_.notify_all();
}

// Waits for a connection, and stops waiting once the test says the client has ended; a
// connection made before that is still in the queue.
bool ScriptedListener::wait_for_client() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(wait_limit.count())) <= 0) {
    return false;
  }
  // When only the stop byte woke the poll, the listening socket is asked once more without
  // waiting, which finds a client that connected in between.
  return fds[0].revents != 0 || wait_readable(listen_fd_, std::chrono::milliseconds(0));
}

// The thread's whole run: one client is accepted and the steps are played to it in order. Each way
// out passes through mark_played, so that wait_until_played and wait_until_holding do not sit out
// their time-out.
void ScriptedListener::play() {
  if (!wait_for_client()) {
    if (!no_connection_) {
      fail("the client never connected");
    }
    mark_played();
    return;
  }
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (no_connection_) {
    fail("a client connected, where none may");
  }
  // True means the connection is still open and is closed here. After false it must not be closed
  // again, since its number may already belong to another descriptor.
  if (play_steps(fd)) {
    read_to_end(fd, false);
    ::close(fd);
  }
}

// Plays the steps; false when the connection has been closed.
bool ScriptedListener::play_steps(int fd) {
  for (const Step& step : steps_) {
    // This hold needs the bytes only to have arrived at the client's socket, whether or not the
    // client has read them. The other steps that do not read wait until it has, so two sends in a
    // row arrive as two receives.
    if (step.kind == Step::hold_once_delivered) {
      wait_until_delivered(fd);
    } else if (step.kind != Step::expect && step.kind != Step::take_the_rest) {
      wait_until_taken(fd);
    }
    switch (step.kind) {
      case Step::expect:
        if (!read_expected(fd, step.bytes)) {
          ::close(fd);  // the client learns at once that it went wrong
          mark_played();
          return false;
        }
        break;
      case Step::send:
        send_all(fd, step.bytes);
        break;
      case Step::hold:
      case Step::hold_once_delivered:
        wait_for_release();
        break;
      case Step::take_the_rest:
        read_to_end(fd, true);
        break;
      case Step::close:
        ::close(fd);
        mark_played();
        return false;
      case Step::reset: {
        const linger abort_on_close{1, 0};
        // Lingering switched on with a time of zero makes close abort the connection with a reset
        // instead of ending it in order.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(fd);
        mark_played();
        return false;
      }
    }
  }
  // Played once the last piece has reached the client's socket.
  const auto deadline = Clock::now() + wait_limit;
  // Unlike wait_until_delivered, running out of time here is no failure; the script still counts
  // as played.
  while (!all_delivered(fd) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  mark_played();
  return true;
}

bool ScriptedListener::read_expected(int fd, const std::string& expected) {
  std::string got;
  char buffer[65536];
  while (got.size() < expected.size()) {
    if (!wait_readable(fd)) {
      fail("expected " + shown(expected) + ", received " + shown(got) +
           " and then nothing within the time-out");
      return false;
    }
    // Asks for no more than is missing, so that bytes meant for the next step stay in the socket:
    // with 3 of 5 bytes read, at most 2 are taken.
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()), 0);
    if (n <= 0) {
      fail("expected " + shown(expected) + ", received " + shown(got) +
           " and then the connection ended");
      return false;
    }
    got.append(buffer, static_cast<std::size_t>(n));
    received_.append(buffer, static_cast<std::size_t>(n));
    // Compares what has come so far with the same length of the expected text, so a wrong byte
    // fails at once: "hex" against "hello" does not wait for two more bytes.
    if (expected.compare(0, got.size(), got) != 0) {
      fail("expected " + shown(expected) + ", received " + shown(got));
      return false;
    }
  }
  return true;
}

// Reads until the client closes, an error comes or nothing more arrives in time. The bytes are
// kept as received either way; `expected` only decides whether having any is a failure.
void ScriptedListener::read_to_end(int fd, bool expected) {
  char buffer[65536];
  std::string extra;
  while (wait_readable(fd)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    extra.append(buffer, static_cast<std::size_t>(n));
  }
  received_ += extra;
  if (!extra.empty() && !expected) {
    fail("the client sent " + shown(extra) + " after the end of the script");
  }
}

void ScriptedListener::wait_for_release() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each hold takes the next number and waits until the releases reach it. Once finish has set
  // finishing_, later holds pass without stopping.
  const int hold = ++holds_reached_;
  played_.notify_all();
  // The lock is given up during the wait, so release and finish can change what is tested here.
  if (!played_.wait_for(lock, wait_limit, [&] { return releases_ >= hold || finishing_; })) {
    fail("the test did not let the script go on within the time-out");
  }
}

void ScriptedListener::wait_until_delivered(int fd) {
  const auto deadline = Clock::now() + wait_limit;
  while (!all_delivered(fd)) {
    if (Clock::now() >= deadline) {
      // The failure is only recorded; the script goes on to its hold.
      fail("what was sent did not reach the client within the time-out");
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Waits until the client has taken every byte sent so far out of its socket, so that the next
// piece arrives in a receive of its own. A client that has gone takes nothing more.
void ScriptedListener::wait_until_taken(int fd) {
  // Here too a time-out is recorded and the next step is still played.
  if (!wait_until_peer_took(fd)) {
    fail("the client did not take what was sent within the time-out");
  }
}
