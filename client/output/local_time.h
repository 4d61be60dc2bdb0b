// The local time with its offset from UTC, as the session log stamps its lines.
#pragma once

#include <chrono>
#include <string>

// The fields of a local time, and how far it is ahead of UTC.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
  int utc_offset_minutes;
};

// The local time at `when`, from the system's time zone.
LocalTime local_time(std::chrono::system_clock::time_point when);

// ISO 8601 with milliseconds and the offset: 2026-12-21T09:05:03.042+0100. No I/O here.
std::string iso_8601(const LocalTime& time);
