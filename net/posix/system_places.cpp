// The places of a POSIX system, as the XDG base directory rules name them.
#include "net/system_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace net {

std::string program_file() {
  // Linux names the running program's file here; other systems may not, and then nothing that
  // ships beside the program is found.
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return {};
  }
  return std::string(path.data(), static_cast<std::size_t>(length));
}

std::string user_settings_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return config;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config";
  }
  return {};
}

std::string system_settings_folder() {
  return "/etc";
}

bool others_may_read(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

char other_path_separator() {
  return '\0';
}

}  // namespace net
