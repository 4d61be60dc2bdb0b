#include "client/terminal/libedit_calls.h"

#include "net/loaded_library.h"

namespace {

constexpr const char* libedit = "libedit.so.2";

struct Loaded {
  LibeditCalls calls;
  std::string failure;
  bool loaded = false;
};

Loaded load() {
  Loaded made;
  static net::LoadedLibrary library;
  LibeditCalls& calls = made.calls;
  made.loaded = library.open(libedit, made.failure) &&
                library.find("readline", calls.readline, made.failure) &&
                library.find("add_history", calls.add_history, made.failure) &&
                library.find("stifle_history", calls.stifle_history, made.failure) &&
                library.find("using_history", calls.using_history, made.failure);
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
