// What a terminal shows of the line the cursor is on, worked out from the bytes printed since
// the last line feed, and the prompt that makes a line editor draw that line again exactly.
// No I/O here; characters are read in the current locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct EditorPrompt {
  // For the editor: the line's characters as the screen shows them, with the colour and
  // attribute sequences between \1 marks, which an editor prints as they are and counts as no
  // width.
  std::string prompt;
  // The same as the terminal takes it, marks left out.
  std::string shown;
};

// The prompt that redraws `line` on a terminal `columns` wide, or nothing where the editor
// cannot be trusted to draw it exactly: bytes the locale does not read as printable
// characters, control bytes other than tab, backspace, carriage return and bell, escape
// sequences other than colours and attributes, text that a carriage return or backspace
// overwrote in part or that lies right of the cursor, and a line too wide for the terminal.
std::optional<EditorPrompt> editor_prompt(std::string_view line, int columns);
