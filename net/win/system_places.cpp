// The places of Windows: the program's module and the roaming application data.
#include <windows.h>

#include <cstdlib>

#include "net/system_places.h"

namespace net {

std::string program_file() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return {};
  }
  return std::string(path, length);
}

std::string user_settings_folder() {
  const char* roaming = std::getenv("APPDATA");
  return roaming != nullptr ? std::string(roaming) : std::string();
}

std::string system_settings_folder() {
  return {};
}

bool others_may_read(const std::string&) {
  return false;
}

char other_path_separator() {
  return '\\';
}

}  // namespace net
