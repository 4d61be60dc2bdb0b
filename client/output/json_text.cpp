// Escaping bytes for JSON, UTF-8 checked, every other byte kept as a lone surrogate.
#include "client/output/json_text.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr char hex[] = "0123456789abcdef";

// Writes `prefix`, then the two hexadecimal digits of `c`.
char* escape_as(const char (&prefix)[5], unsigned char c, char* out) {
  std::copy_n(prefix, 4, out);
  out[4] = hex[c >> 4];
  out[5] = hex[c & 15];
  return out + 6;
}

bool plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Copies the plain bytes at the start of [from, end) to `to`, and gives how many there are. It
// may write up to 15 bytes more past them, which the caller's room allows for.
std::size_t copy_plain(const char* from, const char* end, char* to) {
  const char* const start = from;
#ifdef __SSE2__
  // Sixteen at a time, since answers are mostly such text. Compared as signed, a byte above 0x7f
  // is below 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end - from >= 16; from += 16, to += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
    const __m128i care =
        _mm_or_si128(_mm_cmplt_epi8(block, space),
                     _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (const int mask = _mm_movemask_epi8(care); mask != 0) {
      return static_cast<std::size_t>(from - start) +
             static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; from < end && plain(static_cast<unsigned char>(*from)); ++from, ++to) {
    *to = *from;
  }
  return static_cast<std::size_t>(from - start);
}

char* escape_ascii(unsigned char c, char* out) {
  const char* named = nullptr;
  switch (c) {
    case '"':
      named = "\\\"";
      break;
    case '\\':
      named = "\\\\";
      break;
    case '\b':
      named = "\\b";
      break;
    case '\f':
      named = "\\f";
      break;
    case '\n':
      named = "\\n";
      break;
    case '\r':
      named = "\\r";
      break;
    case '\t':
      named = "\\t";
      break;
    default:
      return escape_as("\\u00", c, out);
  }
  out[0] = named[0];
  out[1] = named[1];
  return out + 2;
}

char* escape_byte(unsigned char c, char* out) {
  return escape_as("\\udc", c, out);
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

// Writes `bytes` escaped from `out`, which has JsonText::room(bytes.size()); a character that the
// end of `bytes` cuts off goes into `waiting`. Gives the end of what it wrote.
char* escape(std::string_view bytes, char* out, std::string& waiting) {
  const char* from = bytes.data();
  const char* const end = from + bytes.size();
  while (from < end) {
    const std::size_t run = copy_plain(from, end, out);
    from += run;
    out += run;
    if (from == end) {
      break;
    }
    const auto c = static_cast<unsigned char>(*from);
    if (c < 0x80) {
      out = escape_ascii(c, out);
      ++from;
      continue;
    }
    const int length =
        character_length(std::string_view(from, static_cast<std::size_t>(end - from)));
    if (length < 0) {
      waiting.assign(from, end);
      break;
    }
    if (length == 0) {
      out = escape_byte(c, out);
      ++from;
      continue;
    }
    std::memcpy(out, from, static_cast<std::size_t>(length));
    out += length;
    from += length;
  }
  return out;
}

}  // namespace

char* JsonText::take(std::string_view bytes, char* out) {
  if (waiting_.empty()) {
    return escape(bytes, out, waiting_);
  }
  // At most three bytes wait, which the room allows for.
  std::string joined = std::move(waiting_);
  waiting_.clear();
  joined.append(bytes);
  return escape(joined, out, waiting_);
}

void JsonText::take(std::string_view bytes, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + room(bytes.size()));
  const char* const end = take(bytes, &out[base]);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void JsonText::finish(std::string& out) {
  for (const char c : waiting_) {
    char escaped[6];
    out.append(escaped, static_cast<std::size_t>(
                            escape_byte(static_cast<unsigned char>(c), escaped) - escaped));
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
