// Escaping bytes for JSON, UTF-8 checked, every other byte kept as a lone surrogate.
#include "client/output/json_text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` is below 0x20, above 0x7f, '"' or '\\': the bytes
// that are not written as they are. Eight at a time, since answers are mostly such text.
bool needs_care(std::uint64_t word) {
  const auto has_zero = [](std::uint64_t w) { return ((w - ones) & ~w & highs) != 0; };
  const bool high = (word & highs) != 0;
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return high || control || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

bool plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The length of the run of plain bytes at the start of `bytes`.
std::size_t plain_run(std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if (needs_care(word)) {
      break;
    }
  }
  while (at < bytes.size() && plain(static_cast<unsigned char>(bytes[at]))) {
    ++at;
  }
  return at;
}

void escape_ascii(unsigned char c, std::string& out) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20) {
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

void escape_byte(unsigned char c, std::string& out) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\udc";
  out += hex[c >> 4];
  out += hex[c & 15];
}

// How long the UTF-8 character at the start of `bytes` is: its length when it is valid, 0 when
// its first byte cannot begin one, -1 when `bytes` ends before it does but could still make one.
int character_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  int length;
  unsigned char low = 0x80;  // the range of the second byte, which the lead narrows
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
    high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) == bytes.size()) {
      return -1;
    }
    const unsigned char c = byte(static_cast<std::size_t>(i));
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf)) {
      return 0;
    }
  }
  return length;
}

void escape(std::string_view bytes, std::string& out, std::string& waiting) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t run = plain_run(bytes.substr(at));
    out.append(bytes.data() + at, run);
    at += run;
    if (at == bytes.size()) {
      return;
    }
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x80) {
      escape_ascii(c, out);
      ++at;
      continue;
    }
    const int length = character_length(bytes.substr(at));
    if (length < 0) {
      waiting.assign(bytes.substr(at));
      return;
    }
    if (length == 0) {
      escape_byte(c, out);
      ++at;
      continue;
    }
    out.append(bytes.data() + at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
}

}  // namespace

void JsonText::take(std::string_view bytes, std::string& out) {
  if (waiting_.empty()) {
    escape(bytes, out, waiting_);
    return;
  }
  std::string joined = std::move(waiting_);
  waiting_.clear();
  joined.append(bytes);
  escape(joined, out, waiting_);
}

void JsonText::finish(std::string& out) {
  for (const char c : waiting_) {
    escape_byte(static_cast<unsigned char>(c), out);
  }
  waiting_.clear();
}

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  JsonText text;
  text.take(bytes, out);
  text.finish(out);
  out += "\"";
  return out;
}
