// An independent reader of the JSON that --json writes, for the tests: a string's text back to the
// bytes it stands for (a lone surrogate \udc80 to \udcff standing for one byte, as Python's
// surrogateescape has it), and the fields of a flat object. It checks what it reads: a text that
// is no valid JSON makes it give nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The bytes that the inside of a JSON string (without its quotes) stands for; nothing when it is
// no valid JSON string text.
std::optional<std::string> json_string_bytes(std::string_view text);

// The fields of a one-level JSON object as their JSON texts (a string with its quotes, a number,
// true); nothing when `line` is no such object.
std::optional<std::map<std::string, std::string>> json_object_fields(std::string_view line);
