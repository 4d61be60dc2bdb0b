// The interactive loop: prompt, read a line, send the command, relay the answer.
#pragma once

#include <string>

#include "client/line_reader.h"
#include "client/redirect_file.h"
#include "net/client_socket.h"

enum class LoopEnd {
  finished,         // "quit", the answer to "terminate", or the end of standard input
  connection_lost,  // a read failed; the connection is not read again
};

// Runs until the loop ends, reading lines from `input`. `chunk`, `line` and `target` are the
// working strings: the latest answer chunk, the line read, and where its answer goes.
// Catches every SocketException of its own sends and reads.
LoopEnd run_command_loop(ClientSocket& server, RedirectFile& redirect_file, LineReader& input,
                         std::string& chunk, std::string& line, std::string& target);
