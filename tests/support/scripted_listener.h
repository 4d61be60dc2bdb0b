// A TCP listener on 127.0.0.0/8 that plays a fixed script to the one client that connects:
// expect exactly these bytes, send those, close. It is strict: a byte the script did not expect,
// a byte more, or a client that never connected fails the test at once.
//
// Each piece it sends arrives in a receive of its own: before it sends, closes or resets, it waits
// until the client has taken everything sent so far out of its socket.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedListener {
 public:
  explicit ScriptedListener(const std::string& address = "127.0.0.1");
  // Finishes the script, as finish() does, when the test did not.
  ~ScriptedListener();

  ScriptedListener(const ScriptedListener&) = delete;
  ScriptedListener& operator=(const ScriptedListener&) = delete;

  int port() const { return port_; }

  // The script, built before start().
  ScriptedListener& expect(std::string bytes);  // the client sends exactly these bytes next
  ScriptedListener& send(std::string bytes);
  ScriptedListener& close();  // an orderly close
  ScriptedListener& reset();  // an abortive close: the client sees a reset
  // Once the client has taken everything sent so far, waits for release(): the test acts while
  // the client waits for more.
  ScriptedListener& hold();
  // Once what was sent so far has reached the client's socket, taken or not, waits for release():
  // the test can then start the client's clock knowing that the bytes are there.
  ScriptedListener& hold_once_delivered();
  // Takes whatever the client sends from here on, to its end, as expected.
  ScriptedListener& take_the_rest();
  // No client may connect at all.
  ScriptedListener& expect_no_connection();

  // Accepts one connection and plays the script on a thread of its own. After the last step,
  // unless it closed, it reads on until the client closes, and any byte is one too many.
  void start();

  // Waits until every step has been played and what was sent has reached the client's socket.
  void wait_until_played();

  // Waits until the script has come to its next hold; false after the time-out.
  bool wait_until_holding();
  // Lets the script go on after the hold it is at.
  void release();

  // Once the client has ended: stops waiting for it, fails the test for whatever went against
  // the script, and gives every byte the client sent.
  std::string finish();

 private:
  struct Step {
    enum Kind { expect, send, close, reset, hold, hold_once_delivered, take_the_rest } kind;
    std::string bytes;
  };

  void play();
  bool play_steps(int fd);
  bool read_expected(int fd, const std::string& expected);
  // Reads until the client closes; what it sent is extra unless `expected`.
  void read_to_end(int fd, bool expected);
  void wait_until_taken(int fd);
  void wait_until_delivered(int fd);
  void wait_for_release();
  bool wait_for_client();
  void mark_played();
  void fail(const std::string& why);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::vector<Step> steps_;
  bool no_connection_ = false;
  std::thread thread_;
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable played_;
  // Guarded by mutex_; the rest is the thread's until it is joined.
  bool all_played_ = false;
  int holds_reached_ = 0;
  int releases_ = 0;
  bool finishing_ = false;  // the test has ended: no hold waits any more
  std::string received_;
  std::string failure_;
};
