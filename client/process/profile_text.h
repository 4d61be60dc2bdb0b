// A profile file: one option a line as the command line spells it, without its leading "--"
// ("eol crlf", "end-line ^\d{3}( |$)", "no-redirect"), "#" comments and blank lines; the first
// line, when it is a comment, says what the profile is for. No I/O here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ProfileLine {
  int number = 0;          // counted from 1
  std::string_view name;   // the option's long name
  std::string_view value;  // the rest of the line after the blanks that follow the name, less
                           // the blanks at its end
  bool has_value = false;
};

struct ProfileText {
  std::string_view description;  // the first line's comment, less "#" and the blanks after it
  std::vector<ProfileLine> lines;
};

// The options of `text`, a view into it; a carriage return before a line feed is left out, so
// that a file saved on Windows reads the same.
ProfileText read_profile_text(std::string_view text);

// A profile file read: where it was found and its text, or why it could not be.
struct FoundProfile {
  std::string origin;  // the file's path
  std::string text;
  std::string failure;  // empty when it was read
};

// The most bytes a profile file may hold.
inline constexpr std::size_t most_profile_bytes = 64 * 1024;

// True when `name` may name a profile in a folder: letters, digits, "-", "_" and ".", not
// beginning with "." (so that no name climbs out of its folder or is a hidden file).
bool is_profile_name(std::string_view name);

// True when a --profile value is a file's path rather than a name: it holds a slash (or, on
// Windows, a backslash, which the caller passes as `also`).
bool names_a_path(std::string_view value, char also);

// The items of a --profile value, parted by commas, in order; empty items are kept, to be
// refused.
std::vector<std::string_view> profile_items(std::string_view value);
