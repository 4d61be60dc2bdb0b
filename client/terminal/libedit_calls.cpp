#include "client/terminal/libedit_calls.h"

#include "net/loaded_library.h"

namespace {

constexpr const char* libedit = "libedit.so.2";

bool find_calls(const net::LoadedLibrary& library, LibeditCalls& calls, std::string& failure) {
  return library.find("readline", calls.readline, failure) &&
         library.find("add_history", calls.add_history, failure) &&
         library.find("stifle_history", calls.stifle_history, failure) &&
         library.find("using_history", calls.using_history, failure);
}

}  // namespace

const LibeditCalls* load_libedit(std::string& failure) {
  return net::library_calls(libedit, find_calls).or_why(failure);
}
