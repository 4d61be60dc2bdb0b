// Where the command loop's lines come from.
#pragma once

#include <memory>
#include <string>

#include "client/output/console.h"

class LineReader {
 public:
  virtual ~LineReader() = default;

  // Reads one line, without its line feed, into `line`. Returns false at the end of input or
  // when no line can be read; a last line without a line feed is still a line.
  virtual bool read_line(std::string& line) = 0;

  // Learns that the command of `typed`, a line as it was read, is being sent to the server:
  // the line is one for a terminal's history.
  virtual void remember(const std::string& typed) { (void)typed; }
};

// Lines as the standard input stream gives them.
class StreamLineReader : public LineReader {
 public:
  bool read_line(std::string& line) override;
};

// The reader that fits standard input: line editing and history at a terminal, where the
// build has them, with `console` the terminal's output; the standard input stream everywhere
// else.
std::unique_ptr<LineReader> make_line_reader(StandardStream& console);
