// The client's entry: from the command line to the exit status.
#pragma once

// Runs the client and returns its exit status: 0 at a normal end, 1 for a refused command
// line, a socket library that cannot be started, a failed connection or a lost one.
int run_client(int argc, const char* const* argv);
