// Local time on each system, and its ISO 8601 text.
#include "client/output/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "net/local_files.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long days_from_civil(long long year, int month, int day) {
  // Years are counted from March, so that a leap day falls at the end; January and February
  // therefore belong to the year before: 2026-01-15 counts as year 2025, month_from_march 10.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is moved down first: year -1 gives era -1
  // and year_of_era 399, never a negative remainder.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const int month_from_march = month > 2 ? month - 3 : month + 9;
  // The fraction gives the days before a month counted from March: for April, (153 * 1 + 2) / 5 is
  // 31.
  const long long day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const long long day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01, era is 4 and day_of_era 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

LocalTime local_time(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const std::time_t seconds = static_cast<std::time_t>(whole.count());
  const std::tm fields = net::local_fields(seconds);
  // The offset is what the local fields say beyond the UTC seconds they were made from.
  const long long local_seconds =
      days_from_civil(fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday) * 86400 +
      fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - whole).count();
  return {fields.tm_year + 1900,
          fields.tm_mon + 1,
          fields.tm_mday,
          fields.tm_hour,
          fields.tm_min,
          fields.tm_sec,
          static_cast<int>(milliseconds),
          static_cast<int>((local_seconds - static_cast<long long>(seconds)) / 60)};
}

std::string iso_8601(const LocalTime& t) {
  // The sign is printed on its own, so the division needs the magnitude: -90 gives 90, then
  // "-0130".
  const int offset = std::abs(t.utc_offset_minutes);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond,
                t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}
