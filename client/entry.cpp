// Start-up, the connection and the end of a run.
#include "client/entry.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "client/arguments.h"
#include "client/command_loop.h"
#include "client/console.h"
#include "client/line_reader.h"
#include "client/redirect_file.h"
#include "client/socket_connection.h"
#include "client/socket_library.h"
#include "net/client_socket.h"

namespace {

void print_banner() {
  std::cout << "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
               "Return data reported according to specified radix\n"
               "Type 'help' or 'quit' to exit\n";
}

// Connects and runs the command loop. Returns the exit status.
int connect_and_run(const Arguments& arguments, RedirectFile& redirect_file) {
  try {
    ClientSocket socket(std::string(arguments.host.value_or("localhost")), arguments.port);
    const std::unique_ptr<LineReader> input = make_line_reader();
    std::string chunk;
    std::string line;
    std::string target;
    SocketConnection server(socket);
    StandardOutput console;
    CommandLoop loop({redirect_file, chunk, line, target}, server, *input, console);
    return loop.run() == LoopEnd::finished ? 0 : 1;
  } catch (const SocketException& failure) {
    std::cout << "Exception was caught:" << failure.description() << "\n";
    return 1;
  }
}

}  // namespace

int run_client(int argc, const char* const* argv) {
  RedirectFile redirect_file;
  const char* const name = argc > 0 && argv[0] != nullptr ? argv[0] : "cmdcon";
  const Arguments arguments = classify_arguments(argc, argv);
  switch (arguments.outcome) {
    case ArgumentsOutcome::usage:
      std::printf("usage: %s [hostname] port#\n", name);
      return 1;
    case ArgumentsOutcome::no_port:
      std::printf("%s: must specifiy valid port number\n", name);
      return 1;
    case ArgumentsOutcome::run:
      break;
  }
  const SocketLibrary socket_library;
  if (!socket_library.started()) {
    return 1;
  }
  print_banner();
  const int status = connect_and_run(arguments, redirect_file);
  std::cout << "\n";
  return status;
}
