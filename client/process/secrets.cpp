// Reading the secrets.
#include "client/process/secrets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/system_places.h"

namespace {

constexpr std::size_t most_secret_bytes = 64 * 1024;

// The lines of `text`, without their line ends; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

Secrets from_file(const std::string& path) {
  Secrets secrets;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
  if (!file) {
    secrets.failure = "cannot read the password file " + path + ": " + std::strerror(errno);
    return secrets;
  }
  std::string text(most_secret_bytes + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file.get()));
  if (std::ferror(file.get()) != 0 || text.size() > most_secret_bytes) {
    secrets.failure = "cannot read the password file " + path +
                      (text.size() > most_secret_bytes ? ": it holds more than 64 KiB"
                                                       : ": " + std::string(std::strerror(errno)));
    return secrets;
  }
  secrets.lines = lines_of(text);
  if (secrets.lines.empty()) {
    secrets.failure = "the password file " + path + " holds no line";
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
      secrets.lines = lines_of(value);
    }
  }
  return secrets;
}
