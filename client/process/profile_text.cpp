// The reading of a profile file.
#include "client/process/profile_text.h"

#include "client/process/text_file.h"
#include "net/byte_class.h"

namespace {

// Splits a profile's text into options and a --profile value into items, and judges which names
// and paths are allowed. The results are views into the caller's text, which must outlive them;
// nothing is refused while the text is read.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view without_leading_blanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) {
    ++start;
  }
  return text.substr(start);
}

// A blank at a line's end cannot be seen, and is no part of the value: an editor may leave one.
std::string_view without_trailing_blanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_blank(text[end - 1])) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace

ProfileText read_profile_text(std::string_view text) {
  ProfileText profile;
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = without_leading_blanks(lines[at]);
    if (line.empty()) {
      continue;
    }
    if (line[0] == '#') {
      // Only the very first line can describe the profile: a comment after a blank line is skipped
      // like the others.
      if (at == 0) {
        profile.description = without_leading_blanks(line.substr(1));
      }
      continue;
    }
    ProfileLine option;
    // Blank lines and comments are counted too, so the number is the line's place in the file.
    option.number = static_cast<int>(at) + 1;
    std::size_t end = 0;
    while (end < line.size() && !is_blank(line[end])) {
      ++end;
    }
    option.name = line.substr(0, end);
    // "end-line  ^OK$ " gives the name "end-line" and the value "^OK$"; blanks inside a value are
    // kept.
    option.value = without_trailing_blanks(without_leading_blanks(line.substr(end)));
    option.has_value = !option.value.empty();
    profile.lines.push_back(option);
  }
  return profile;
}

bool is_profile_name(std::string_view name) {
  if (name.empty() || name[0] == '.') {
    return false;
  }
  for (const char c : name) {
    if (!is_ascii_letter(c) && !is_decimal_digit(c) && c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

bool names_a_path(std::string_view value, char also) {
  return value.find('/') != std::string_view::npos ||
         (also != '\0' && value.find(also) != std::string_view::npos);
}

std::vector<std::string_view> profile_items(std::string_view value) {
  std::vector<std::string_view> items;
  for (;;) {
    const auto comma = value.find(',');
    // Without a comma this takes all that is left, so "a,,b" gives "a", "" and "b", and an empty
    // value gives one empty item.
    items.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      return items;
    }
    value.remove_prefix(comma + 1);
  }
}
