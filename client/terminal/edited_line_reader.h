// Lines read at a terminal with libedit: cursor keys, in-line editing, history kept across
// runs and reverse search.
#pragma once

#include <memory>

#include "client/output/console.h"
#include "client/terminal/line_reader.h"

// A reader with line editing when standard input and output are both terminals, else nullptr.
// `console` is the terminal's output, whose current line the editor is given as its prompt.
std::unique_ptr<LineReader> make_edited_line_reader(StandardStream& console);
