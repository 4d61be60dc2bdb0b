// Choosing how lines are read.
#include "client/terminal/line_reader.h"

#ifdef CMDCON_LINE_EDITING
#include "client/terminal/edited_line_reader.h"
#endif

std::unique_ptr<LineReader> make_line_reader(StandardStream& console) {
#ifdef CMDCON_LINE_EDITING
  // Null, as when input or output is no terminal, falls through to the plain stream, so the caller
  // still gets a reader.
  if (std::unique_ptr<LineReader> edited = make_edited_line_reader(console)) {
    return edited;
  }
#else
  (void)console;
#endif
  return std::make_unique<StreamLineReader>();
}
