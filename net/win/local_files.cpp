// Files on Windows.
#include <share.h>

#include <cerrno>

#include "net/local_files.h"

namespace net {

// Opens output files through the C runtime and splits times into local fields; a failed open gives
// a null pointer.
std::FILE* open_shared_for_output(const char* name) {
  return _fsopen(name, "w", _SH_DENYNO);
}

std::FILE* open_private_for_append(const std::string& name) {
  return std::fopen(name.c_str(), "ab");
}

std::tm local_fields(std::time_t seconds) {
  std::tm fields{};
  localtime_s(&fields, &seconds);
  return fields;
}

Folder::Folder(const std::string& path) : path_(path) {}

Folder::~Folder() = default;

std::FILE* Folder::make(const std::string& name, bool binary, int& error) const {
  std::FILE* file = std::fopen((path_ + "/" + name).c_str(), binary ? "wb" : "w");
  // errno is read only after a failed open, since a successful one need not reset it.
  error = file == nullptr ? errno : 0;
  return file;
}

}  // namespace net
