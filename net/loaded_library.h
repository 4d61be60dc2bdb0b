// A shared library opened when a run first needs it rather than at start, so that the many runs
// that never need it do not pay for loading it: TLS, and line editing at a terminal.
#pragma once

#include <string>

namespace net {

class LoadedLibrary {
 public:
  // The library of `soname` ("libssl.so.3"), opened once for the whole process and never
  // closed; false, with `failure` the system's words, when it cannot be.
  bool open(const char* soname, std::string& failure);

  // The address of `name` in the library or those it needs, or nullptr.
  void* find(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace net
