#include "client/terminal/libedit_calls.h"

#include "net/loaded_library.h"

namespace {

constexpr const char* libedit = "libedit.so.2";

struct Loaded {
  LibeditCalls calls;
  std::string failure;
  bool loaded = false;
};

template <typename Call>
bool find(const net::LoadedLibrary& library, const char* name, Call& call, std::string& failure) {
  call = reinterpret_cast<Call>(library.find(name));
  if (call == nullptr) {
    failure = std::string(libedit) + " lacks " + name;
  }
  return call != nullptr;
}

Loaded load() {
  Loaded made;
  static net::LoadedLibrary library;
  LibeditCalls& calls = made.calls;
  made.loaded = library.open(libedit, made.failure) &&
                find(library, "readline", calls.readline, made.failure) &&
                find(library, "add_history", calls.add_history, made.failure) &&
                find(library, "stifle_history", calls.stifle_history, made.failure) &&
                find(library, "using_history", calls.using_history, made.failure);
  return made;
}

}  // namespace

const LibeditCalls* load_libedit(std::string& failure) {
  static const Loaded once = load();
  if (!once.loaded) {
    failure = once.failure;
    return nullptr;
  }
  return &once.calls;
}
