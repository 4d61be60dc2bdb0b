// Lines read at a terminal with libedit: cursor keys, in-line editing, history kept across
// runs and reverse search.
#pragma once

#include <memory>

#include "client/line_reader.h"

// A reader with line editing when standard input and output are both terminals, else nullptr.
std::unique_ptr<LineReader> make_edited_line_reader();
