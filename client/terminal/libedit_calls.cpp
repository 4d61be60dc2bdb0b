/*
 * Fills a table of pointers into libedit by looking up each symbol by name at run time.
 * load_libedit() passes the library's name and find_calls() to net::library_calls(), and its
 * caller gets the table or nullptr with a reason.
 */
#include "client/terminal/libedit_calls.h"

#include "net/loaded_library.h"

namespace {

constexpr const char* libedit = "libedit.so.2";

bool find_calls(const net::LoadedLibrary& library, LibeditCalls& calls, std::string& failure) {
  // The first name not found ends the chain and leaves the later pointers null, so the table is
  // usable only on true. From rl_line_buffer on, the names are variables: what is stored is their
  // address, read anew at each use.
  return library.find("add_history", calls.add_history, failure) &&
         library.find("stifle_history", calls.stifle_history, failure) &&
         library.find("using_history", calls.using_history, failure) &&
         library.find("rl_callback_handler_install", calls.handler_install, failure) &&
         library.find("rl_callback_handler_remove", calls.handler_remove, failure) &&
         library.find("rl_callback_read_char", calls.read_char, failure) &&
         library.find("rl_set_prompt", calls.set_prompt, failure) &&
         library.find("rl_forced_update_display", calls.redraw, failure) &&
         library.find("rl_completion_matches", calls.completion_matches, failure) &&
         library.find("rl_line_buffer", calls.line_buffer, failure) &&
         library.find("rl_point", calls.point, failure) &&
         library.find("rl_end", calls.end, failure) &&
         library.find("rl_attempted_completion_function", calls.attempted_completion, failure) &&
         library.find("rl_attempted_completion_over", calls.attempted_completion_over, failure) &&
         library.find("rl_getc_function", calls.getc_function, failure);
}

}  // namespace

const LibeditCalls* load_libedit(std::string& failure) {
  return net::library_calls(libedit, find_calls).or_why(failure);
}
