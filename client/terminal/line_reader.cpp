// Choosing how lines are read.
#include "client/terminal/line_reader.h"

#include <iostream>

#ifdef CMDCON_LINE_EDITING
#include "client/terminal/edited_line_reader.h"
#endif

// Falls back to plain std::cin reads when the editing reader declines with null or the build lacks
// CMDCON_LINE_EDITING, so callers get a reader either way.
bool StreamLineReader::read_line(std::string& line) {
  return static_cast<bool>(std::getline(std::cin, line));
}

std::unique_ptr<LineReader> make_line_reader(StandardStream& console) {
#ifdef CMDCON_LINE_EDITING
  if (std::unique_ptr<LineReader> edited = make_edited_line_reader(console)) {
    return edited;
  }
#else
  (void)console;
#endif
  return std::make_unique<StreamLineReader>();
}
