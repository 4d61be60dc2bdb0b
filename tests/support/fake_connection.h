// A connection to no server at all: it plays a script of what the server would do, for the
// driver's tests in-process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/drive/connection.h"

class FakeConnection : public Connection {
 public:
  // The script, in order.
  FakeConnection& expect(std::string command);  // the next write must be exactly this
  FakeConnection& refuse_write();               // the next write fails
  FakeConnection& chunk(std::string bytes);     // the next read delivers these bytes
  FakeConnection& pause();                      // nothing has arrived: the loop has to wait
  FakeConnection& signal();                     // a signal cuts the next wait short
  FakeConnection& close();                      // every read from here on fails
  // The same, as a failure, not an orderly close; with the platform's error number, if given.
  FakeConnection& reset(int error = 0);
  FakeConnection& time_out();  // the next write or wait passes its time limit

  std::size_t room = 0;  // 0: write_now takes everything, as write() does
  // Chunks that the client has not read wait, as in a socket, while it sends: a write passes
  // them to the expected command just after them. Where the script awaits a command, or has
  // ended, nothing has arrived, and a wait fails.
  bool unread_chunks_wait = false;

  // Called at each wait, as the loop is about to block.
  std::function<void()> on_wait = [] {};
  // Called when the script's signal comes.
  std::function<void()> on_signal = [] {};
  // Called when a wait beside the input finds the script waiting for the client: the user types
  // the next line then.
  std::function<void()> on_input = [] {};

  void write(std::string_view command) override;
  // With `room` set, takes at most that many bytes a call, and none every other call; a command
  // is checked against the script once it has come whole.
  std::size_t write_now(std::string_view bytes) override;
  bool read_arrived(std::string& chunk) override;
  net::Waited wait_for_data() override;
  // Ends for the input where the script awaits a command or has ended, else for the server; with
  // no input and a limit, the limit passes there instead.
  net::Waited wait_beside(SOCKET input, net::Limit limit, bool& input_ready) override;
  // True once the script has come to its close, with nothing before it left to read.
  bool closed_already() override;

  // Everything written, in order.
  const std::string& sent() const { return sent_; }

  // What went against the script (empty when nothing did): a write that was not expected, a
  // read past the end of the script, steps left unplayed.
  std::string failures() const;

 private:
  struct Step {
    enum Kind { expect, refuse_write, chunk, pause, signal, close, reset, time_out } kind;
    std::string bytes;
    int error = 0;
  };

  const Step* next(Step::Kind kind);
  void pass_unread_chunks();
  bool waiting_for_the_client() const;

  std::vector<Step> steps_;
  std::size_t played_ = 0;
  bool closed_ = false;
  bool reset_ = false;   // and the close was a failure
  int reset_error_ = 0;  // with this error number
  bool waited_ = false;  // the loop waited since the last chunk
  std::string sent_;
  std::string partial_;  // of a command taken in steps
  bool full_ = false;    // the last call took some: the next takes none
  std::string failures_;
};
