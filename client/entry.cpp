// Start-up, the connection and the end of a run.
#include "client/entry.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/arguments.h"
#include "client/command_loop.h"
#include "client/console.h"
#include "client/line_reader.h"
#include "client/redirect_file.h"
#include "client/socket_connection.h"
#include "client/socket_library.h"
#include "client/standard_descriptors.h"
#include "client/stop_signals.h"
#include "net/client_socket.h"

namespace {

constexpr std::string_view banner =
    "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
    "Return data reported according to specified radix\n"
    "Type 'help' or 'quit' to exit\n";

// How a run ended, short of the exit status.
struct RunEnd {
  LoopEnd end;
  int stop_signal;
};

// Connects and runs the command loop.
RunEnd connect_and_run(const Arguments& arguments, RedirectFile& redirect_file,
                       StandardStream& console) {
  try {
    ClientSocket socket(std::string(arguments.host.value_or("localhost")), arguments.port);
    const std::unique_ptr<LineReader> input = make_line_reader(console);
    std::string chunk;
    std::string line;
    std::string target;
    SocketConnection server(socket);
    ProcessStopSignals stop_signals;
    CommandLoop loop({redirect_file, chunk, line, target}, {server, *input, console, stop_signals});
    const LoopEnd end = loop.run();
    return {end, loop.stop_signal()};
  } catch (const SocketException& failure) {
    console.put("Exception was caught:" + failure.description() + "\n");
    return {LoopEnd::connection_lost, 0};
  }
}

// A console that cannot be written ends the run; the one line that says so goes where it can.
int console_failed(int error) {
  std::fprintf(stderr, "cmdcon: cannot write to standard output: %s\n", std::strerror(error));
  return 1;
}

}  // namespace

int run_client(int argc, const char* const* argv) {
  const bool output_open = secure_standard_descriptors();
  RedirectFile redirect_file;
  StandardStream console(stdout);
  if (!output_open) {
    return console_failed(EBADF);
  }
  const char* const name = argc > 0 && argv[0] != nullptr ? argv[0] : "cmdcon";
  const Arguments arguments = classify_arguments(argc, argv);
  if (arguments.outcome != ArgumentsOutcome::run) {
    if (arguments.outcome == ArgumentsOutcome::usage) {
      std::printf("usage: %s [hostname] port#\n", name);
    } else {
      std::printf("%s: must specifiy valid port number\n", name);
    }
    console.write_out();
    return console.failure() != 0 ? console_failed(console.failure()) : 1;
  }
  const SocketLibrary socket_library;
  if (!socket_library.started()) {
    return 1;
  }
  console.put(banner);
  const RunEnd run = connect_and_run(arguments, redirect_file, console);
  if (run.end == LoopEnd::stopped) {
    end_with_signal(run.stop_signal);
  }
  console.put("\n");
  console.write_out();
  if (console.failure() != 0) {
    return console_failed(console.failure());
  }
  return run.end == LoopEnd::finished ? 0 : 1;
}
