// What the options make of a session's rules, and what a session's end makes of the exit status:
// the same for one run and for every target of many.
#pragma once

#include "client/core/session.h"
#include "client/process/command_line.h"

SessionRules session_rules(const ClientOptions& options);

// True when an option frames the answers in place of the plain "Ok" judged chunk by chunk: their
// ends are then judged at each byte, and a receive takes as much as has arrived.
bool framed(const ClientOptions& options);
enum class Targets { one, many };
// The most bytes one receive asks for.
std::size_t receive_size(const ClientOptions& options, Targets targets);

int exit_status(SessionEnd end);
