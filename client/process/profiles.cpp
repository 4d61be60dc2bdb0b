// The built-in profiles.
#include "client/process/profiles.h"

const std::vector<Profile>& profiles() {
  // memcached's final replies, classic and meta.
  static constexpr std::string_view memcached_end =
      "^(END|STORED|NOT_STORED|EXISTS|NOT_FOUND|DELETED|TOUCHED|OK|VERSION .*|[0-9]+|HD|VA .*|EN|"
      "NF|NS|EX|MN)$";
  // The last line of a reply: three digits and a blank or nothing; 4xx and 5xx are errors.
  static const std::vector<Profile> all = {
      {"smtp",
       {"--eol", "crlf", "--greeting", "--end-line", "^\\d{3}( |$)", "--error-line",
        "^[45]\\d\\d( |$)", "--no-redirect"}},
      // A preliminary reply (1xx: "150 Opening data connection") is no end: the final reply is.
      {"ftp",
       {"--eol", "crlf", "--greeting", "--end-line", "^[2-5]\\d\\d( |$)", "--error-line",
        "^[45]\\d\\d( |$)", "--no-redirect"}},
      // A binary answer (albumart, readpicture) is a counted chunk of any bytes before its OK.
      {"mpd",
       {"--eol", "lf", "--greeting", "--end-line", "^OK( MPD |$)", "--error-line", "^ACK ",
        "--count-line", "2=^binary: ", "--binary"}},
      // The classic replies and the meta ones (HD, VA, EN, ...); a value is a counted body, which
      // may hold anything, a ">" and an end line included; a noreply command awaits nothing; a
      // storage command typed without its data is followed by it, on the lines after.
      {"memcached",
       {"--eol", "crlf", "--end-line", memcached_end, "--error-line",
        "^(ERROR|CLIENT_ERROR .*|SERVER_ERROR .*)$", "--count-line", "4=^VALUE ", "--count-line",
        "2=^VA ", "--shape", "none=\\bnoreply\\b", "--no-redirect", "--data-count",
        "5=^(set|add|replace|append|prepend|cas) ", "--data-count", "3=^ms "}},
      {"openocd", {"--eol", "\\x1a", "--end", "\\x1a"}},
      {"at",
       {"--eol", "cr", "--end-line", "^OK$", "--error-line",
        "^(ERROR|\\+CME ERROR: .*|\\+CMS ERROR: .*)$"}},
  };
  return all;
}

const Profile* profile_named(std::string_view name) {
  for (const Profile& profile : profiles()) {
    if (profile.name == name) {
      // Points into the shared table; the caller must not free it.
      return &profile;
    }
  }
  return nullptr;
}

std::string profile_names(std::string_view separator) {
  std::string names;
  for (const Profile& profile : profiles()) {
    // Names still empty marks the first entry, so ", " gives "smtp, ftp, mpd" with no separator at
    // either end.
    names.append(names.empty() ? "" : separator).append(profile.name);
  }
  return names;
}
