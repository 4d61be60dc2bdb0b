// The shapes of answers fed a server's bytes in random receives, against simple references that
// read them all at once: each answer must end at the same byte, the same way, and pass on exactly
// the bytes before it, whatever the cuts. The first byte chooses the rules (end lines, markers,
// blocks, RESP, counted values, tags, prompts, dot blocks), the second the cuts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/answer.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

struct Ending {
  std::size_t at = std::string_view::npos;  // the answer's size, npos when it does not end
  AnswerEnd end = AnswerEnd::none;
  bool protocol_error = false;  // a count too large ends it there
};

// The next whole line from `at` on, without its line end (a carriage return before its line feed
// taken off), `at` then after it; false when there is none.
bool next_line(std::string_view bytes, std::size_t& at, std::string_view& line) {
  const std::size_t feed = bytes.find('\n', at);
  if (feed == std::string_view::npos) {
    return false;
  }
  line = bytes.substr(at, feed - at);
  at = feed + 1;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return true;
}

// The end of the first line from `from` on that is `line` (a carriage return before its line feed
// taken off).
std::size_t line_end(std::string_view bytes, std::size_t from, std::string_view line) {
  for (std::size_t start = from; start < bytes.size();) {
    const std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      return feed;
    }
    std::string_view text = bytes.substr(start, feed - start);
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    if (text == line) {
      return feed + 1;
    }
    start = feed + 1;
  }
  return std::string_view::npos;
}

Ending end_line_reference(std::string_view bytes) {
  return {line_end(bytes, 0, "END"), AnswerEnd::ok};
}

Ending marker_reference(std::string_view bytes) {
  const std::size_t found = bytes.find("Ok");
  return {found == std::string_view::npos ? found : found + 2, AnswerEnd::ok};
}

Ending block_reference(std::string_view bytes) {
  const std::size_t feed = bytes.find('\n');
  if (feed == std::string_view::npos) {
    return {};
  }
  if (bytes[0] == '-') {
    return {feed + 1, AnswerEnd::error};
  }
  return {line_end(bytes, feed + 1, "."), AnswerEnd::ok};
}

// One RESP element from `at`, recursively: where it ends (npos while it has not), whether the
// server broke the protocol there (a count too large, a bulk string with no CR LF after its
// bytes), and the first byte of the element that an attribute stands before.
struct Element {
  std::size_t end = std::string_view::npos;
  bool broken = false;
  char type = '\0';
};

// The text of the line at `at` after its first byte, without its line end; false while the line
// has not ended.
bool header_at(std::string_view bytes, std::size_t at, std::size_t& feed, std::string_view& text) {
  feed = bytes.find('\n', at);
  if (feed == std::string_view::npos) {
    return false;
  }
  text = at == feed ? "" : bytes.substr(at + 1, feed - at - 1);
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  return true;
}

Element resp_element(std::string_view bytes, std::size_t at) {
  std::size_t feed = 0;
  std::string_view text;
  if (!header_at(bytes, at, feed, text)) {
    return {};
  }
  const char type = at == feed ? '\0' : bytes[at];
  const bool number =
      !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  std::uint64_t count = 0;
  for (const char digit : number ? text : "") {
    count =
        std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(digit - '0'), 1ULL << 40);
  }
  const std::size_t next = feed + 1;
  const auto elements = [&](std::uint64_t many) {
    Element last{next, false, '\0'};
    for (std::uint64_t i = 0; i < many; ++i) {
      const char first = last.end < bytes.size() ? bytes[last.end] : '\0';
      last = resp_element(bytes, last.end);
      last.type = first;
      if (last.end == std::string_view::npos || last.broken) {
        return last;
      }
    }
    return last;
  };
  if (text == "?" && (type == '$' || type == '*' || type == '~' || type == '%')) {
    // Streamed: elements up to a line ".", or a chunk ";0".
    for (std::size_t from = next;;) {
      std::size_t end = 0;
      std::string_view mark;
      if (!header_at(bytes, from, end, mark)) {
        return {};
      }
      const char first = from == end ? '\0' : bytes[from];
      const bool zero = !mark.empty() && mark.find_first_not_of('0') == std::string_view::npos;
      if ((first == '.' && mark.empty()) || (first == ';' && zero)) {
        return {end + 1, false, type};
      }
      const Element part = resp_element(bytes, from);
      if (part.end == std::string_view::npos || part.broken) {
        return part;
      }
      from = part.end;
    }
  }
  if (number && (type == '$' || type == '=' || type == '!' || type == ';')) {
    if (count > most_counted_bytes) {
      return {next, true, type};
    }
    const std::size_t body_end = next + static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < 2; ++i) {
      if (body_end + i >= bytes.size()) {
        return {};
      }
      if (bytes[body_end + i] != "\r\n"[i]) {
        return {body_end + i + 1, true, type};
      }
    }
    return {body_end + 2, false, type};
  }
  if (number && type == '|') {
    return elements(2 * count + 1);  // the attribute's pairs, then what they describe
  }
  if (number && count > 0 && (type == '*' || type == '~' || type == '>' || type == '%')) {
    const Element last = elements(type == '%' ? 2 * count : count);
    return {last.end, last.broken, type};
  }
  return {next, false, type};
}

// memcached's values: a line "VALUE key flags N" and its N bytes, then a carriage return and a
// line feed, each where it comes; the answer ends at a line "END" outside the bodies.
Ending counted_reference(std::string_view bytes) {
  std::string_view line;
  for (std::size_t at = 0;;) {
    if (!next_line(bytes, at, line)) {
      return {};
    }
    if (line == "END") {
      return {at, AnswerEnd::ok};
    }
    const std::optional<std::uint64_t> count = line.substr(0, 6) == "VALUE "
                                                   ? count_in(line.substr(0, count_line_bytes), 4)
                                                   : std::nullopt;
    if (!count) {
      continue;
    }
    if (*count > most_counted_bytes) {
      return {at, AnswerEnd::none, true};
    }
    if (*count >= bytes.size() - at) {
      return {};
    }
    at += *count;
    if (at < bytes.size() && bytes[at] == '\r') {
      ++at;
    }
    if (at < bytes.size() && bytes[at] == '\n') {
      ++at;
    }
    if (at == bytes.size()) {
      return {};
    }
  }
}

// An end line "END", and blocks opened by a line that begins "BLOCK" up to a line ".", whose lines
// are no end.
Ending dot_block_reference(std::string_view bytes) {
  bool in_block = false;
  std::string_view line;
  for (std::size_t at = 0;;) {
    if (!next_line(bytes, at, line)) {
      return {};
    }
    if (in_block) {
      in_block = line != ".";
    } else if (line == "END") {
      return {at, AnswerEnd::ok};
    } else {
      in_block = line.substr(0, 5) == "BLOCK";
    }
  }
}

// IMAP's tag "a1": the first line that begins with it ends the answer, an error with "NO " or
// "BAD " after it.
Ending tagged_reference(std::string_view bytes) {
  for (std::size_t at = 0;;) {
    const std::size_t feed = bytes.find('\n', at);
    if (feed == std::string_view::npos) {
      return {};
    }
    const std::string_view line = bytes.substr(at, feed + 1 - at);
    at = feed + 1;
    if (line.substr(0, 3) == "a1 ") {
      // NO or BAD, in any case, then a blank or the line's end.
      const auto status = [&](std::string_view name) {
        const std::string_view word = line.substr(3);
        if (word.size() < name.size()) {
          return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
          if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) {
            return false;
          }
        }
        return word.size() == name.size() || word[name.size()] == ' ' ||
               word[name.size()] == '\r' || word[name.size()] == '\n';
      };
      return {at, status("NO") || status("BAD") ? AnswerEnd::error : AnswerEnd::ok};
    }
  }
}

// The prompt "> ": the first byte after which what follows the last line feed or carriage
// return is it.
Ending prompt_reference(std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n' || bytes[at] == '\r') {
      start = at + 1;
    } else if (bytes.substr(start, at + 1 - start) == "> ") {
      return {at + 1, AnswerEnd::ok};
    }
  }
  return {};
}

Ending resp_reference(std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  const Element element = resp_element(bytes, 0);
  if (element.broken) {
    return {element.end, AnswerEnd::none, true};
  }
  // An attribute stands before the element that is the answer's own.
  const char own = bytes[0] == '|' ? element.type : bytes[0];
  return {element.end, own == '-' || own == '!' ? AnswerEnd::error : AnswerEnd::ok};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  static const LinePattern end("^END$");
  static const LinePattern error("^-");
  static const LinePattern value("^VALUE ");
  static const LinePattern prompt("^> $");
  static const LinePattern dots("^BLOCK");
  const int kind = data[0] % 8;
  std::uint32_t cuts = data[1] * 2654435761u + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  AnswerRules rules;
  rules.exact = true;
  rules.end_marker = kind == 1 ? "Ok" : "";
  rules.end_line = kind == 0 || kind == 4 || kind == 7 ? &end : nullptr;
  rules.dot_block = kind == 7 ? &dots : nullptr;
  if (kind == 4) {
    rules.counts.push_back({&value, 4});
  }
  rules.prompt_line = kind == 6 ? &prompt : nullptr;
  rules.error_line = kind == 2 ? &error : nullptr;
  const Shape shape = kind == 2   ? Shape::block
                      : kind == 3 ? Shape::resp
                      : kind == 5 ? Shape::tagged
                                  : Shape::line;
  const Ending expected = kind == 0   ? end_line_reference(bytes)
                          : kind == 1 ? marker_reference(bytes)
                          : kind == 2 ? block_reference(bytes)
                          : kind == 3 ? resp_reference(bytes)
                          : kind == 4 ? counted_reference(bytes)
                          : kind == 5 ? tagged_reference(bytes)
                          : kind == 6 ? prompt_reference(bytes)
                                      : dot_block_reference(bytes);

  Answer answer(rules, Destination::console, shape, kind == 5 ? "a1" : "");
  std::string passed;
  std::size_t at = 0;
  AnswerEnd ended = AnswerEnd::none;
  while (at < bytes.size() && ended == AnswerEnd::none && answer.protocol_error().empty()) {
    cuts = cuts * 1103515245u + 12345u;
    const std::size_t piece = 1 + (cuts >> 16) % 7;
    const std::string_view chunk = bytes.substr(at, piece);
    const AnswerStep step = answer.take(chunk);
    passed.append(step.held).append(step.text);
    at += step.used;
    ended = step.end;
    require(step.used == chunk.size() || step.end != AnswerEnd::none ||
            !answer.protocol_error().empty());
  }
  if (expected.protocol_error) {
    require(!answer.protocol_error().empty());
    require(at == expected.at);
    return 0;
  }
  require(answer.protocol_error().empty());
  if (expected.at == std::string_view::npos) {
    require(ended == AnswerEnd::none);
    require(passed == bytes.substr(0, passed.size()));
    return 0;
  }
  require(ended == expected.end);
  require(at == expected.at);
  require(passed == bytes.substr(0, at));
  return 0;
}
