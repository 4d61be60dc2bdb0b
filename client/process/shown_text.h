// Text from a file or the command line as a refusal or a listing shows it on a terminal: no
// control byte reaches the terminal as itself, and one long line does not fill the screen. No
// I/O here.
#pragma once

#include <string>
#include <string_view>

// True for a byte that a terminal takes as a control: below a blank, and DEL.
bool is_control(char c);

// Appends `prefix` and the byte `c` as two hexadecimal digits.
void append_hex(std::string& text, std::string_view prefix, char c);

// `text` with each control byte as \xHH.
std::string escaped(std::string_view text);

// `text` escaped and in single quotes, cut after 80 bytes (not inside a UTF-8 character), with
// "..." where it was cut.
std::string quoted(std::string_view text);
