// Reading the secrets.
#include "client/process/secrets.h"

#include <cstdlib>

#include "client/process/text_file.h"
#include "net/system_places.h"

namespace {

constexpr std::size_t most_secret_bytes = 64 * 1024;

std::vector<std::string> lines(std::string_view text) {
  const std::vector<std::string_view> views = lines_of(text);
  return {views.begin(), views.end()};
}

// A carriage return inside a secret would reach the device as the end of a line, and the rest
// as a second one.
bool holds_a_return(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find('\r') != std::string::npos) {
      return true;
    }
  }
  return false;
}

Secrets from_file(const std::string& path) {
  Secrets secrets;
  // A secret is often handed over through a pipe, `<(pass show r1)`, where no file holds it.
  const TextFile file = read_text_file(path, most_secret_bytes, true);
  if (file.too_large || !file.failure.empty()) {
    secrets.failure = "cannot read the password file " + path + ": " +
                      (file.too_large ? "it holds more than 64 KiB" : file.failure);
    return secrets;
  }
  secrets.lines = lines(file.text);
  if (secrets.lines.empty()) {
    secrets.failure = "the password file " + path + " holds no line";
  } else if (holds_a_return(secrets.lines)) {
    secrets.failure = "the password file " + path + " holds a carriage return inside a line";
  }
  if (net::others_may_read(path)) {
    secrets.warning = "warning: others than you may read the password file " + path +
                      "; keep it where only you can (chmod 600 " + path + ")";
  }
  return secrets;
}

}  // namespace

Secrets read_secrets(const ClientOptions& options) {
  if (options.password_file) {
    return from_file(std::string(*options.password_file));
  }
  Secrets secrets;
  if (options.password_env) {
    const std::string name(*options.password_env);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || value[0] == '\0') {
      secrets.failure = "the environment variable " + name + " holds no password";
    } else {
      secrets.lines = lines(value);
      if (holds_a_return(secrets.lines)) {
        secrets.failure =
            "the environment variable " + name + " holds a carriage return inside a line";
      }
    }
  }
  return secrets;
}
