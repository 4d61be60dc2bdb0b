// The calls of libedit that line editing makes, found in the library once a run is at a
// terminal: piped runs, most of them, never load it or the libraries it needs.
#pragma once

#include <editline/readline.h>

#include <string>

struct LibeditCalls {
  decltype(&::readline) readline = nullptr;
  decltype(&::add_history) add_history = nullptr;
  decltype(&::stifle_history) stifle_history = nullptr;
  decltype(&::using_history) using_history = nullptr;
};

// The calls, libedit loaded at the first; nullptr, with `failure` saying why, when it cannot be.
// Every later call gives the same.
const LibeditCalls* load_libedit(std::string& failure);
