// Start-up, the connection and the end of a run.
#include "client/process/entry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/session.h"
#include "client/drive/connector.h"
#include "client/drive/failure_texts.h"
#include "client/drive/one_connection.h"
#include "client/drive/system_reach.h"
#include "client/output/console.h"
#include "client/output/json_lines.h"
#include "client/output/redirect_file.h"
#include "client/output/session_log.h"
#include "client/output/standard_outputs.h"
#include "client/process/command_line.h"
#include "client/process/failure_lines.h"
#include "client/process/fleet_run.h"
#include "client/process/process_signals.h"
#include "client/process/profile_places.h"
#include "client/process/run_rules.h"
#include "client/process/secrets.h"
#include "client/process/shown_text.h"
#include "client/process/socket_library.h"
#include "client/terminal/command_list_reader.h"
#include "client/terminal/line_reader.h"
#include "net/socket_exception.h"
#include "net/standard_streams.h"
#include "net/tls/tls_stream.h"

namespace {

constexpr std::string_view banner =
    "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
    "Return data reported according to specified radix\n"
    "Type 'help' or 'quit' to exit\n";

// Where a run's text goes: the dialogue, where failures are reported, and the session log.
struct Outputs {
  StandardStream& dialogue;
  StandardStream& failures;
  SessionLog& log;
  StandardStream& errors;  // standard error, for the reasons a connection was not made
};

// How a run ended, short of the exit status.
struct RunEnd {
  SessionEnd end;
  int stop_signal;
};

std::unique_ptr<LineReader> line_reader(const ClientOptions& options, StandardStream& console) {
  if (!options.commands.empty()) {
    return std::make_unique<CommandListReader>(options.commands, options.repeat.value_or(1),
                                               options.interval);
  }
  std::unique_ptr<LineReader> reader = make_line_reader(console);
  reader->use_escape_key(options.escape_key);
  reader->use_pass_keys(options.pass_keys);
  return reader;
}

Connected connect(const ClientOptions& options, const net::TlsContext* tls) {
  Reach reach;
  reach.host = std::string(options.host.value_or("localhost"));
  reach.port = options.port;
  reach.resolve = options.resolve;
  reach.family = options.family;
  reach.retry = options.retry;
  reach.verbose = options.verbose;
  SystemResolver resolver;
  DialRules rules{options.connect_timeout, options.timeout, tls,
                  std::string(options.server_name.value_or(""))};
  rules.receive_size = receive_size(options, Targets::one);
  SocketDialer dialer(std::move(rules));
  SystemPause pause;
  return connect_to_server(reach, resolver, dialer, pause);
}

// The one line of a connection that was not made, and the reasons after it.
SessionEnd report_at_start(Outputs outputs, const Connected& connected) {
  outputs.failures.put(not_connected_line(connected.failure) + "\n");
  outputs.log.failure(connected.failure);
  if (!connected.reasons.empty()) {
    outputs.failures.write_out();
    for (const std::string& reason : connected.reasons) {
      outputs.errors.put(reason);
    }
    outputs.errors.write_out();
  }
  return connected.timed_out ? SessionEnd::timed_out : SessionEnd::connection_lost;
}

// Runs a session over a connection made.
// With `prompted`, the console shows the prompt already.
RunEnd run_session(const ClientOptions& options, Connection& server, LineReader& input,
                   RedirectFile& redirect_file, Outputs outputs, bool prompted = false) {
  std::string chunk;
  std::string line;
  std::string target;
  ProcessStopSignals stop_signals;
  SessionRules rules = session_rules(options);
  rules.secrets_typed = rules.secrets.empty() && input.at_terminal();
  // An empty Enter at a device's prompt asks the device for its prompt again, as at its own
  // console; a script's empty lines stay unsent.
  rules.send_empty = rules.send_empty || (input.at_terminal() && rules.answers.prompt_line);
  rules.prompted = prompted;
  rules.idle_close_ends_run = input.at_terminal();
  JsonRecords records(outputs.dialogue);
  StandardOutputs plain(outputs.dialogue, outputs.failures, redirect_file, outputs.log);
  JsonLines json(plain, records);
  SessionOutputs& session_outputs = options.json ? static_cast<SessionOutputs&>(json) : plain;
  Session session(rules, {line, target});
  OneConnectionDriver driver(session, session_outputs, {server, input, stop_signals}, line, chunk,
                             {options.timeout});
  driver.interrupt_with(options.interrupt.value_or(std::string()));
  const SessionEnd end = driver.run();
  return {end, session.stop_signal()};
}

// Connects and runs the session over the connection.
RunEnd connect_and_run(const ClientOptions& options, const net::TlsContext* tls,
                       RedirectFile& redirect_file, Outputs outputs) {
  const Connected connected = connect(options, tls);
  if (!connected.connection) {
    return {report_at_start(outputs, connected), 0};
  }
  const std::unique_ptr<LineReader> input = line_reader(options, outputs.dialogue);
  return run_session(options, *connected.connection, *input, redirect_file, outputs);
}

// Round after round of the -c commands, each connection lasting until it is lost or cannot be
// made; then the next round connects again after the pause.
RunEnd reconnecting(const ClientOptions& options, const net::TlsContext* tls,
                    RedirectFile& redirect_file, Outputs outputs) {
  CommandListReader input(options.commands, options.repeat.value_or(1), options.interval);
  for (;;) {
    const Connected connected = connect(options, tls);
    const RunEnd run = connected.connection ? run_session(options, *connected.connection, input,
                                                          redirect_file, outputs)
                                            : RunEnd{report_at_start(outputs, connected), 0};
    const bool lost = !connected.connection || run.end == SessionEnd::connection_lost;
    if (!lost || !input.skip_to_next_round()) {
      return run;
    }
    outputs.failures.write_out();
    std::this_thread::sleep_for(options.interval);
  }
}

// Each command on a connection of its own, for a server that answers one command and closes: the
// next line is read, a connection made for it, and its session ends after the answer. What ends
// a session otherwise (a failure, a time-out, a stop, -e) ends the run; "quit" ends it unsent.
RunEnd connection_per_command(const ClientOptions& options, const net::TlsContext* tls,
                              RedirectFile& redirect_file, Outputs outputs) {
  const std::unique_ptr<LineReader> lines = line_reader(options, outputs.dialogue);
  RunEnd run{SessionEnd::finished, 0};
  std::string line;
  for (bool prompted = false; lines->read_line(line); prompted = true) {
    const std::string_view command =
        options.redirects ? split_redirect(line).command : std::string_view(line);
    const LineKind kind = classify_command(command);
    if (kind == LineKind::quit) {
      break;
    }
    const Connected connected = connect(options, tls);
    if (!connected.connection) {
      return {report_at_start(outputs, connected), 0};
    }
    CommandListReader one({line});
    run = run_session(options, *connected.connection, one, redirect_file, outputs, prompted);
    if (run.end != SessionEnd::finished || kind == LineKind::terminate) {
      return run;
    }
  }
  return run;
}

// A console that cannot be written ends the run; the one line that says so goes where it can.
int console_failed(int error) {
  std::fprintf(stderr, "cmdcon: %s\n", console_failure(error).c_str());
  return 1;
}

// A log that could not be written all along is said once, at the end, and the run fails, as
// tee does; the dialogue went on meanwhile.
int log_checked(SessionLog& log, const ClientOptions& options, int status) {
  if (log.write_out()) {
    return status;
  }
  std::fprintf(stderr, "cmdcon: cannot write to the log file %s: %s\n",
               std::string(*options.log).c_str(), std::strerror(log.failure_error()));
  return status == 0 ? 1 : status;
}

// Writes out what the run printed and gives its exit status: `status`, unless the console
// failed.
int written_out(StandardStream& console, int status) {
  console.write_out();
  return console.failure() != 0 ? console_failed(console.failure()) : status;
}

// The profiles, one a line: the name, what it is for and where it was found.
std::string profile_list(const std::vector<ListedProfile>& profiles) {
  std::size_t widest = 0;
  for (const ListedProfile& profile : profiles) {
    widest = std::max(widest, profile.name.size());
  }
  std::string list;
  for (const ListedProfile& profile : profiles) {
    list.append(profile.name).append(widest + 2 - profile.name.size(), ' ');
    list.append(escaped(profile.description))
        .append("  (")
        .append(escaped(profile.origin))
        .append(")\n");
  }
  return list;
}

// Answers a command line that does not lead to a connection.
int answer_without_running(const CommandLine& line, const char* name, StandardStream& console) {
  switch (line.outcome) {
    case CommandLineOutcome::refused:
      std::fprintf(stderr, "cmdcon: %s\nTry 'cmdcon --help'.\n", line.refusal.c_str());
      return 1;
    case CommandLineOutcome::profile_refused:
      std::fprintf(stderr, "cmdcon: %s\n", line.refusal.c_str());
      return 1;
    case CommandLineOutcome::profiles:
      console.put(profile_list(list_profiles(profile_folders())));
      return written_out(console, 0);
    case CommandLineOutcome::help:
      console.put(help_text());
      return written_out(console, 0);
    case CommandLineOutcome::version:
      console.put("cmdcon " CMDCON_VERSION "\n");
      return written_out(console, 0);
    case CommandLineOutcome::usage:
      std::printf("usage: %s [hostname] port#\n", name);
      std::fputs("Try 'cmdcon --help'.\n", stderr);  // standard output stays the usage alone
      return written_out(console, 1);
    case CommandLineOutcome::no_port:
    case CommandLineOutcome::run:
      break;
  }
  std::printf("%s: must specifiy valid port number\n", name);
  return written_out(console, 1);
}

// What every connection's TLS shares, made before anything is shown; nothing, with the reason
// said, when it cannot be.
std::unique_ptr<net::TlsContext> tls_context(const ClientOptions& options) {
  if (!net::tls_available()) {
    std::fprintf(stderr, "cmdcon: TLS is not available in this build\n");
    return nullptr;
  }
  net::TlsSettings settings;
  settings.ca_file = std::string(options.ca_file.value_or(""));
  settings.insecure = options.insecure;
  settings.cert_file = std::string(options.cert_file.value_or(""));
  settings.key_file = std::string(options.key_file.value_or(""));
  net::TlsFailure failure;
  std::unique_ptr<net::TlsContext> context = net::TlsContext::make(settings, failure);
  if (!context) {
    std::fprintf(stderr, "%s\n", tls_failure_line(tls_reason(failure)).c_str());
  }
  return context;
}

}  // namespace

int run_client(int argc, const char* const* argv) {
  const bool output_open = net::secure_standard_descriptors();
  RedirectFile redirect_file;
  StandardStream console(stdout);
  StandardStream errors(stderr);
  if (!output_open) {
    return console_failed(EBADF);
  }
  const char* const name = argc > 0 && argv[0] != nullptr ? argv[0] : "cmdcon";
  const CommandLine line = parse_command_line(
      argc, argv, [](std::string_view item) { return find_profile(item, profile_folders()); });
  if (line.outcome != CommandLineOutcome::run) {
    return answer_without_running(line, name, console);
  }
  // Standard output stays empty, as scripts know it; the reason goes where a person sees it.
  const SocketLibrary socket_library;
  if (!socket_library.started()) {
    std::fprintf(stderr, "cmdcon: cannot start the socket library: %s\n",
                 socket_library.failure().c_str());
    return 1;
  }
  ClientOptions options = line.options;
  const Secrets secrets = read_secrets(options);
  if (!secrets.warning.empty()) {
    std::fprintf(stderr, "cmdcon: %s\n", secrets.warning.c_str());
  }
  if (!secrets.failure.empty()) {
    std::fprintf(stderr, "cmdcon: %s\n", secrets.failure.c_str());
    return 1;
  }
  options.secrets = secrets.lines;
  if (options.json) {
    net::make_standard_output_binary();  // the objects' line feeds as they are, on every system
  }
  std::FILE* log_file = nullptr;
  if (options.log && (log_file = open_log_file(std::string(*options.log))) == nullptr) {
    std::fprintf(stderr, "cmdcon: cannot open the log file %s: %s\n",
                 std::string(*options.log).c_str(), std::strerror(errno));
    return 1;
  }
  std::unique_ptr<net::TlsContext> tls;
  if (options.tls && !(tls = tls_context(options))) {
    return 1;
  }
  if (options.hosts) {
    return run_fleet(options, tls.get());
  }
  SessionLog log(log_file, options.timestamps);
  // The banner tells the reference server's syntax, which would mislead where another server
  // speaks for itself.
  if (!options.quiet && !options.greeting && !options.profiled) {
    console.put(banner);
  }
  const Outputs outputs{console, options.quiet ? errors : console, log, errors};
  // Where each command connects, a round's lost connection is one command's.
  const RunEnd run = options.connection_per_command
                         ? connection_per_command(options, tls.get(), redirect_file, outputs)
                     : options.reconnect
                         ? reconnecting(options, tls.get(), redirect_file, outputs)
                         : connect_and_run(options, tls.get(), redirect_file, outputs);
  if (run.end == SessionEnd::stopped) {
    log.write_out();
    end_with_signal(run.stop_signal);
  }
  if (!options.quiet) {
    console.put("\n");
  }
  if (run.end == SessionEnd::console_failed) {
    log.failure(console_failure(console.failure()));
    return log_checked(log, options, console_failed(console.failure()));
  }
  const int status = written_out(console, exit_status(run.end));
  return log_checked(log, options, status);
}
