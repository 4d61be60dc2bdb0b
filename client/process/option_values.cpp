// Reading the options' values.
#include "client/process/option_values.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "net/byte_class.h"
#include "net/decimal_seconds.h"

std::optional<int> port_number(std::string_view port_text) {
  std::int64_t value = 0;
  for (const char c : port_text) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<int>(value);
}

std::optional<TimeLimit> seconds(std::string_view text) {
  const std::optional<std::chrono::microseconds> span = decimal_seconds(text);
  if (!span) {
    return std::nullopt;
  }
  return TimeLimit{*span, std::string(text)};
}

std::optional<std::uint64_t> count(std::string_view text) {
  if (text.empty() || text.size() > 18 || !all_decimal_digits(text)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : text) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return value;
}

namespace {

// The byte of the escape that begins at text[at], a backslash; `at` moves to its last byte.
std::optional<char> escaped(std::string_view text, std::size_t& at) {
  const char kind = at + 1 < text.size() ? text[++at] : '\0';
  switch (kind) {
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case '\\':
      return '\\';
    case 'x': {
      const int high = at + 1 < text.size() ? hex_digit_value(text[at + 1]) : -1;
      const int low = at + 2 < text.size() ? hex_digit_value(text[at + 2]) : -1;
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      at += 2;
      return static_cast<char>(high * 16 + low);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> marker(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const std::optional<char> byte = escaped(text, i);
    if (!byte) {
      return std::nullopt;
    }
    bytes += *byte;
  }
  if (bytes.empty()) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<char> key_of(std::string_view text) {
  if (text == "none") {
    return '\0';
  }
  if (text.size() == 2 && text[0] == '^' && text[1] >= '?' && text[1] <= '_') {
    return static_cast<char>(text[1] == '?' ? 0x7f : text[1] - '@');
  }
  if (text.size() == 1 && text[0] > ' ' && text[0] < 0x7f) {
    return text[0];
  }
  return std::nullopt;
}

std::optional<std::string> keys_of(std::string_view text) {
  if (text == "none") {
    return std::string();
  }
  const bool printable =
      std::all_of(text.begin(), text.end(), [](char key) { return key > ' ' && key < 0x7f; });
  return printable && !text.empty() ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> line_end(std::string_view text) {
  const std::pair<std::string_view, std::string_view> line_ends[] = {
      {"none", ""}, {"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
  for (const auto& [known, bytes] : line_ends) {
    if (text == known) {
      return std::string(bytes);
    }
  }
  return marker(text);
}

std::optional<Shard> shard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> part = count(text.substr(0, slash));
  const std::optional<std::uint64_t> parts = count(text.substr(slash + 1));
  if (!part || !parts || *part < 1 || *part > *parts) {
    return std::nullopt;
  }
  return Shard{*part, *parts};
}

std::optional<FieldRule> field_rule(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals > 4) {
    return std::nullopt;
  }
  const std::string_view number = text.substr(0, equals);
  const bool negative = number[0] == '-';
  int field = 0;
  for (const char digit : number.substr(negative ? 1 : 0)) {
    if (!is_decimal_digit(digit)) {
      return std::nullopt;
    }
    field = field * 10 + (digit - '0');
  }
  if (field == 0) {
    return std::nullopt;
  }
  return FieldRule{negative ? -field : field, text.substr(equals + 1)};
}

std::optional<ReplyRuleText> reply_rule(std::string_view text) {
  const std::size_t equals = text.rfind('=');
  if (equals == std::string_view::npos || equals == 0) {
    return std::nullopt;
  }
  ReplyRuleText rule{text.substr(0, equals), {}, true};
  std::string_view sent = text.substr(equals + 1);
  if (sent.size() >= 2 && sent.substr(sent.size() - 2) == "\\c") {
    rule.line_end = false;
    sent.remove_suffix(2);
  }
  if (!sent.empty()) {
    const std::optional<std::string> bytes = marker(sent);
    if (!bytes || bytes->find('\0') != std::string::npos) {
      return std::nullopt;
    }
    rule.text = *bytes;
  }
  return rule;
}

std::optional<ShapeRuleText> shape_rule(std::string_view text) {
  const std::size_t equals = text.find('=');
  const std::optional<Shape> shape =
      equals == std::string_view::npos ? std::nullopt : shape_named(text.substr(0, equals));
  if (!shape) {
    return std::nullopt;
  }
  return ShapeRuleText{*shape, text.substr(equals + 1)};
}
