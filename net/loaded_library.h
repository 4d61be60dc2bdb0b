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

// The calls a caller takes from a library, or why they are missing.
template <typename Calls>
struct LibraryCalls {
  Calls calls{};
  std::string failure;
  bool loaded = false;

  // The calls; nullptr, with `why` the failure, when they are missing.
  const Calls* or_why(std::string& why) const {
    if (!loaded) {
      why = failure;
      return nullptr;
    }
    return &calls;
  }
};

// The calls of `soname`, set by `find` the first time they are asked for, and kept for the whole
// process; `find` gives false, with the failure, when one is missing.
template <typename Calls>
const LibraryCalls<Calls>& library_calls(const char* soname,
                                         bool (*find)(const LoadedLibrary& library, Calls& calls,
                                                      std::string& failure)) {
  static const LibraryCalls<Calls> once = [&] {
    LibraryCalls<Calls> made;
    static LoadedLibrary library;
    made.loaded = library.open(soname, made.failure) && find(library, made.calls, made.failure);
    return made;
  }();
  return once;
}

}  // namespace net
