/*
 * Matches one certificate name against one host as plain text: both lose a final dot, a name
 * without a leading `*.` must equal the host, and a wildcard's remainder must equal what follows
 * the host's first dot.
 */
#include "net/tls/certificate_names.h"

#include <cstddef>

namespace net {

namespace {

std::string_view without_final_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') {
    name.remove_suffix(1);
  }
  return name;
}

bool same_in_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  // Folds ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97).
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool all_digits_and_dots(std::string_view name) {
  for (const char c : name) {
    if ((c < '0' || c > '9') && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool certificate_name_matches(std::string_view pattern, std::string_view host) {
  pattern = without_final_dot(pattern);
  host = without_final_dot(host);
  if (pattern.empty() || host.empty()) {
    return false;
  }
  if (pattern.substr(0, 2) != "*.") {
    return pattern.find('*') == std::string_view::npos && same_in_any_case(pattern, host);
  }
  const std::string_view parent = pattern.substr(2);
  const std::size_t first_dot = host.find('.');
  if (parent.find('.') == std::string_view::npos || parent.find('*') != std::string_view::npos ||
      first_dot == 0 || first_dot == std::string_view::npos || all_digits_and_dots(host)) {
    return false;
  }
  return same_in_any_case(parent, host.substr(first_dot + 1));
}

}  // namespace net
