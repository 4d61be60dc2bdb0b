// Reading the count of a header line.
#include "client/core/count_lines.h"

namespace {

bool is_digit(char byte) {
  return byte >= '0' && byte <= '9';
}

// Runs of spaces make no empty fields: "a  b" gives two.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    if (end > at) {
      fields.push_back(line.substr(at, end - at));
    }
    at = end + 1;
  }
  return fields;
}

}  // namespace

std::optional<std::uint64_t> count_in(std::string_view line, int field) {
  // Left on, a return after a trailing space would be a last field of its own, and field -1 would
  // find no digits in it.
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  const std::vector<std::string_view> fields = fields_of(line);
  // Of four fields, 4 and -1 both give place 3; -5 gives place -1, which is refused below as field
  // 0 is.
  const long place = field > 0 ? field - 1 : static_cast<long>(fields.size()) + field;
  if (field == 0 || place < 0 || place >= static_cast<long>(fields.size())) {
    return std::nullopt;
  }
  const std::string_view text = fields[static_cast<std::size_t>(place)];
  if (text.find('-') != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  bool digits = false;
  for (const char byte : text) {
    if (!is_digit(byte)) {
      if (digits) {
        break;  // what follows the number: "}"
      }
      continue;  // what comes before it: "$", "{"
    }
    digits = true;
    count = count * 10 + static_cast<std::uint64_t>(byte - '0');
    // Checked after each digit, so the count multiplied next is at most 10 * 2^30 and cannot
    // overflow 64 bits.
    if (count > most_counted_bytes * 10) {
      // Too many already: no more digits are needed to say so, nor read to say how many.
      return ~std::uint64_t{0};
    }
  }
  return digits ? std::optional<std::uint64_t>(count) : std::nullopt;
}

CountLines::CountLines(const std::vector<CountRule>& rules) : rules_(rules) {
  scans_.reserve(rules.size());
  for (const CountRule& rule : rules) {
    // One scan for each rule, in the same order: line_ended pairs them by index.
    scans_.emplace_back(*rule.line);
  }
}

void CountLines::take(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  std::string_view judged = bytes;
  // A return that ends a piece is held back, as the line may end right after it. If more bytes
  // come, it was part of the line: "a\r" then "b" reaches the patterns as "a", "\r", "b".
  const bool held_before = return_held_;
  return_held_ = judged.back() == '\r';
  if (return_held_) {
    judged.remove_suffix(1);
  }
  for (PatternScan& scan : scans_) {
    if (held_before && !scan.settled()) {
      scan.take("\r");
    }
    if (!scan.settled()) {
      scan.take(judged);
    }
  }
  if (line_.size() < count_line_bytes) {
    line_.append(bytes.substr(0, count_line_bytes - line_.size()));
  }
}

std::optional<std::uint64_t> CountLines::line_ended() {
  std::optional<std::uint64_t> count;
  for (std::size_t i = 0; i < scans_.size(); ++i) {
    if (!count && scans_[i].found()) {
      count = count_in(line_, rules_[i].field);
      if (!count) {
        break;  // the first rule that matches says, even that there is no body
      }
    }
  }
  // Scans, kept bytes and the held return belong to one line, and are reset whether or not it gave
  // a count.
  for (PatternScan& scan : scans_) {
    scan.restart();
  }
  line_.clear();
  return_held_ = false;
  return count;
}
