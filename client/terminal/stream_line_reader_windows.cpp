// Standard input through the C++ stream, which reads the console and pipes in text mode.
#include <iostream>

#include "client/terminal/line_reader.h"

StreamLineReader::~StreamLineReader() = default;

bool StreamLineReader::read_line(std::string& line) {
  return static_cast<bool>(std::getline(std::cin, line));
}

bool StreamLineReader::line_at_hand() const {
  return false;
}
