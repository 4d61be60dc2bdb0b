// Lines that announce a body counted in bytes: memcached's "VALUE key flags N", beanstalkd's
// "RESERVED id N", mpd's "binary: N", an IMAP literal's "{N}". The count is one field of the
// line, fields being parted by spaces, with what is not a digit around it left out ($5, {12});
// a field with a minus sign in it ($-1) or no digits announces no body. Only the first KiB of a
// line is read for its count, which holds the longest header of these protocols (memcached's,
// with a key of 250 bytes). No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/line_pattern.h"

// A line that matches `line` announces a body of the count in its `field`: 1 for the first, -1
// for the last.
struct CountRule {
  const LinePattern* line;
  int field;
};

// Of a header line, the bytes read for its count.
constexpr std::size_t count_line_bytes = 1024;

// The most bytes a body may be announced with; more is a protocol error.
constexpr std::uint64_t most_counted_bytes = std::uint64_t{1} << 30;

class CountLines {
 public:
  // `rules` must outlive the judge.
  explicit CountLines(const std::vector<CountRule>& rules);

  // Takes the next bytes of the line in hand, without its line feed. The patterns see the line
  // without a carriage return just before its line feed, as end lines do.
  void take(std::string_view bytes);
  // The line has ended: the count it announces, or nothing when it announces none.
  std::optional<std::uint64_t> line_ended();

 private:
  const std::vector<CountRule>& rules_;
  std::vector<PatternScan> scans_;
  std::string line_;          // its first bytes
  bool return_held_ = false;  // a carriage return came last: the line end's, or the line's
};

// The count in `field` of `line`, read as above; past ten times most_counted_bytes, UINT64_MAX,
// which says only that it was too large.
std::optional<std::uint64_t> count_in(std::string_view line, int field);
