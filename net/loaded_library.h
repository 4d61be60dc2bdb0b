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

  // Sets `call` to the function `name`: false, with `failure` naming it, when the library lacks
  // it.
  template <typename Call>
  bool find(const char* name, Call& call, std::string& failure) const {
    call = reinterpret_cast<Call>(find(name));
    if (call == nullptr) {
      failure = soname_ + " lacks " + name;
    }
    return call != nullptr;
  }

 private:
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace net
