// The client's entry: from the command line to the exit status.
#pragma once

// Runs the client and returns its exit status: 0 at a normal end; 1 for a refused command line,
// a socket library that cannot be started, a failed connection, a lost one, or a console that
// cannot be written; 2 when stopped by --exit-on-error; 3 after a time-out. A stop signal while
// an answer is awaited ends the process with that signal instead.
int run_client(int argc, const char* const* argv);
