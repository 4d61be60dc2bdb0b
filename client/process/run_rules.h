// What the options make of a session's rules, and what a session's end makes of the exit status:
// the same for one run and for every target of many.
#pragma once

#include "client/core/session.h"
#include "client/process/command_line.h"

SessionRules session_rules(const ClientOptions& options);

int exit_status(SessionEnd end);
