// The calls of libedit that line editing makes, found in the library once a run is at a
// terminal: piped runs, most of them, never load it or the libraries it needs.
#pragma once

#include <editline/readline.h>

#include <string>

struct LibeditCalls {
  decltype(&::add_history) add_history = nullptr;
  decltype(&::stifle_history) stifle_history = nullptr;
  decltype(&::using_history) using_history = nullptr;
  // A line read a key at a time, so that the loop's one wait hears the server meanwhile.
  decltype(&::rl_callback_handler_install) handler_install = nullptr;
  decltype(&::rl_callback_handler_remove) handler_remove = nullptr;
  decltype(&::rl_callback_read_char) read_char = nullptr;
  decltype(&::rl_set_prompt) set_prompt = nullptr;
  decltype(&::rl_forced_update_display) redraw = nullptr;
  decltype(&::rl_completion_matches) completion_matches = nullptr;
  // The editor's own variables.
  char** line_buffer = nullptr;
  int* point = nullptr;
  int* end = nullptr;
  rl_completion_func_t** attempted_completion = nullptr;
  int* attempted_completion_over = nullptr;
  int (**getc_function)(FILE*) = nullptr;
};

// The calls, libedit loaded at the first; nullptr, with `failure` saying why, when it cannot be.
// Every later call gives the same.
const LibeditCalls* load_libedit(std::string& failure);
