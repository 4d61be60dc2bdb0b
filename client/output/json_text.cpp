// Escaping bytes for JSON, UTF-8 checked, every other byte kept as a lone surrogate.
#include "client/output/json_text.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// The high bit of each of the eight bytes of `word` that is below 0x20, above 0x7f, '"' or '\\':
// the bytes that are not written as they are. Eight at a time, since answers are mostly such
// text. A byte's bit may also be set wrongly above a byte that is rightly set, never below one,
// so the lowest bit set is always the first such byte.
std::uint64_t care_bits(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
  return (word & highs) | control | zero_bytes(word ^ (ones * '"')) |
         zero_bytes(word ^ (ones * '\\'));
}

bool plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The index of the lowest byte whose high bit is set in `bits`, in memory order.
std::size_t first_byte(std::uint64_t bits) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<std::size_t>(__builtin_ctzll(bits)) / 8;
#else
  return static_cast<std::size_t>(__builtin_clzll(bits)) / 8;
#endif
}

// The length of the run of plain bytes from `at` in `bytes`.
std::size_t plain_run(std::string_view bytes, std::size_t at) {
  const std::size_t start = at;
#ifdef __SSE2__
  // Sixteen at a time where the processor has it. Compared as signed, a byte above 0x7f is below
  // 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; at + 16 <= bytes.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const __m128i care =
        _mm_or_si128(_mm_cmplt_epi8(block, space),
                     _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (const int mask = _mm_movemask_epi8(care); mask != 0) {
      return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) - start;
    }
  }
#endif
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if (const std::uint64_t bits = care_bits(word); bits != 0) {
      return at + first_byte(bits) - start;
    }
  }
  while (at < bytes.size() && plain(static_cast<unsigned char>(bytes[at]))) {
    ++at;
  }
  return at - start;
}

void escape_ascii(unsigned char c, std::string& out) {
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      return;
    case '\\':
      out.append("\\\\", 2);
      return;
    case '\b':
      out.append("\\b", 2);
      return;
    case '\f':
      out.append("\\f", 2);
      return;
    case '\n':
      out.append("\\n", 2);
      return;
    case '\r':
      out.append("\\r", 2);
      return;
    case '\t':
      out.append("\\t", 2);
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

// Plain runs and valid UTF-8 go out as they are, gathered into one append up to the next byte
// that is escaped.
void escape(std::string_view bytes, std::string& out, std::string& waiting) {
  std::size_t as_is = 0;  // where the bytes not yet appended begin
  std::size_t at = 0;
  for (;;) {
    at += plain_run(bytes, at);
    if (at == bytes.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(bytes[at]);
    const int length = c < 0x80 ? 0 : character_length(bytes.substr(at));
    if (length > 0) {
      at += static_cast<std::size_t>(length);
      continue;
    }
    out.append(bytes.data() + as_is, at - as_is);
    if (length < 0) {
      waiting.assign(bytes.substr(at));
      return;
    }
    if (c < 0x80) {
      escape_ascii(c, out);
    } else {
      escape_byte(c, out);
    }
    as_is = ++at;
  }
  out.append(bytes.data() + as_is, at - as_is);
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
