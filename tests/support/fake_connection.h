// A connection to no server at all: it plays a script of what the server would do, for whole
// sessions of the command loop in-process.
#pragma once

#include <string>
#include <vector>

#include "client/connection.h"

class FakeConnection : public Connection {
 public:
  // The script, in order.
  FakeConnection& expect(std::string command);  // the next write must be exactly this
  FakeConnection& refuse_write();               // the next write fails
  FakeConnection& chunk(std::string bytes);     // the next read delivers these bytes
  FakeConnection& close();                      // every read from here on fails

  void write(const std::string& command) override;
  void read(std::string& chunk) override;

  // Everything written, in order.
  const std::string& sent() const { return sent_; }

  // What went against the script (empty when nothing did): a write that was not expected, a
  // read past the end of the script, steps left unplayed.
  std::string failures() const;

 private:
  struct Step {
    enum Kind { expect, refuse_write, chunk, close } kind;
    std::string bytes;
  };

  const Step* next(Step::Kind kind);

  std::vector<Step> steps_;
  std::size_t played_ = 0;
  bool closed_ = false;
  std::string sent_;
  std::string failures_;
};
