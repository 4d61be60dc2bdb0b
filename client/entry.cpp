// Start-up, the connection and the end of a run.
#include "client/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/command_line.h"
#include "client/command_list_reader.h"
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

// Takes a run from its arguments to its exit status. run_client() either answers the command line
// at once or starts the socket library and calls connect_and_run(), which connects and runs the
// command loop. Socket exceptions are reported there and turned into a LoopEnd, so a failed
// connection and a finished loop come back the same way, as a RunEnd. run_client() then ends with
// the signal, or writes out the console and gives the status.
constexpr std::string_view banner =
    "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
    "Return data reported according to specified radix\n"
    "Type 'help' or 'quit' to exit\n";

// The consoles of a run: the dialogue, and where failures are reported.
struct Consoles {
  StandardStream& dialogue;
  StandardStream& failures;
};

// How a run ended, short of the exit status.
struct RunEnd {
  LoopEnd end;
  int stop_signal;
};

std::unique_ptr<LineReader> line_reader(const ClientOptions& options, StandardStream& console) {
  // Commands given as options replace the reader on the console altogether.
  if (!options.commands.empty()) {
    return std::make_unique<CommandListReader>(options.commands);
  }
  return make_line_reader(console);
}

// Connects and runs the command loop.
RunEnd connect_and_run(const ClientOptions& options, RedirectFile& redirect_file,
                       Consoles consoles) {
  try {
    // Connecting comes first: when it fails, no reader is made and no stop signals are set up. The
    // objects below are declared before the loop that uses them, so they are destroyed after it.
    ClientSocket socket(std::string(options.host.value_or("localhost")), options.port,
                        options.connect_timeout);
    const std::unique_ptr<LineReader> input = line_reader(options, consoles.dialogue);
    std::string chunk;
    std::string line;
    std::string target;
    // With `quiet`, receive errors go to standard error, as the failure lines do, and stay out of
    // the answers on standard output.
    SocketConnection server(socket, options.timeout, options.quiet ? stderr : stdout);
    ProcessStopSignals stop_signals;
    LoopSettings settings;
    settings.answers.quiet = options.quiet;
    settings.exit_on_error = options.exit_on_error;
    CommandLoop loop({redirect_file, chunk, line, target},
                     {server, *input, consoles.dialogue, consoles.failures, stop_signals},
                     settings);
    // The loop must have run before its stop signal is asked for.
    const LoopEnd end = loop.run();
    return {end, loop.stop_signal()};
  } catch (const SocketTimeout& timeout) {
    consoles.failures.put("Exception was caught:" + timeout.description() + "\n");
    // A time-out keeps an end of its own, which gives status 3 where a lost connection gives 1.
    // The 0 means no stop signal.
    return {LoopEnd::timed_out, 0};
  } catch (const SocketException& failure) {
    consoles.failures.put("Exception was caught:" + failure.description() + "\n");
    return {LoopEnd::connection_lost, 0};
  }
}

int exit_status(LoopEnd end) {
  switch (end) {
    case LoopEnd::finished:
      return 0;
    case LoopEnd::error_answer:
      return 2;
    case LoopEnd::timed_out:
      return 3;
    case LoopEnd::connection_lost:
    case LoopEnd::console_failed:
    case LoopEnd::stopped:
      // A stopped run normally ends by its signal in run_client(), before this status is asked
      // for.
      break;
  }
  return 1;
}

// A console that cannot be written ends the run; the one line that says so goes where it can.
int console_failed(int error) {
  std::fprintf(stderr, "cmdcon: cannot write to standard output: %s\n", std::strerror(error));
  return 1;
}

// Writes out what the run printed and gives its exit status: `status`, unless the console
// failed.
int written_out(StandardStream& console, int status) {
  // Buffered text may fail only when it is flushed, so the failure is read after the write-out. A
  // run that would give 0 gives 1 when its output meets a full disk.
  console.write_out();
  return console.failure() != 0 ? console_failed(console.failure()) : status;
}

// Answers a command line that does not lead to a connection.
int answer_without_running(const CommandLine& line, const char* name, StandardStream& console) {
  switch (line.outcome) {
    case CommandLineOutcome::refused:
      std::fprintf(stderr, "cmdcon: %s\nTry 'cmdcon --help'.\n", line.refusal.c_str());
      return 1;
    case CommandLineOutcome::help:
      console.put(help_text());
      return written_out(console, 0);
    case CommandLineOutcome::version:
      console.put("cmdcon " CMDCON_VERSION "\n");
      return written_out(console, 0);
    case CommandLineOutcome::usage:
      // This goes to the stream that the console wraps, so written_out() flushes it too.
      std::printf("usage: %s [hostname] port#\n", name);
      return written_out(console, 1);
    case CommandLineOutcome::no_port:
    case CommandLineOutcome::run:
      break;
  }
  std::printf("%s: must specifiy valid port number\n", name);
  return written_out(console, 1);
}

}  // namespace

int run_client(int argc, const char* const* argv) {
  // Comes before any file or socket is opened and before anything is printed.
  const bool output_open = secure_standard_descriptors();
  RedirectFile redirect_file;
  StandardStream console(stdout);
  StandardStream errors(stderr);
  if (!output_open) {
    // No write has failed yet to supply an error number, so the one for a bad descriptor is given.
    return console_failed(EBADF);
  }
  // A program can be started with no arguments at all, not even its own name.
  const char* const name = argc > 0 && argv[0] != nullptr ? argv[0] : "cmdcon";
  const CommandLine line = parse_command_line(argc, argv);
  if (line.outcome != CommandLineOutcome::run) {
    return answer_without_running(line, name, console);
  }
  // Held until the function returns, so it outlasts the socket, which is gone when
  // connect_and_run() returns.
  const SocketLibrary socket_library;
  if (!socket_library.started()) {
    return 1;
  }
  const ClientOptions& options = line.options;
  if (!options.quiet) {
    console.put(banner);
  }
  const RunEnd run =
      connect_and_run(options, redirect_file, {console, options.quiet ? errors : console});
  // Comes before the closing newline, so that a run ended by a signal does not print it first.
  if (run.end == LoopEnd::stopped) {
    end_with_signal(run.stop_signal);
  }
  if (!options.quiet) {
    console.put("\n");
  }
  if (run.end == LoopEnd::console_failed) {
    return console_failed(console.failure());
  }
  return written_out(console, exit_status(run.end));
}
