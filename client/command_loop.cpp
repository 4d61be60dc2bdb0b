// The command loop over its connection, its line reader and its console.
#include "client/command_loop.h"

#include <optional>

#include "client/input_line.h"
#include "net/socket.h"
#include "net/socket_exception.h"

CommandLoop::CommandLoop(LoopWorkspace workspace, Connection& server, LineReader& input,
                         Console& console)
    : work_(workspace), server_(server), input_(input), console_(console) {}

LoopEnd CommandLoop::run() {
  console_.put("Ok> ");
  for (;;) {
    // A line that cannot be read, the end of input included, ends the run as "quit" does.
    const std::optional<LineKind> kind = do_read_line();
    if (!kind || *kind == LineKind::quit) {
      return LoopEnd::finished;
    }
    if (*kind == LineKind::empty) {
      console_.put("Ok> ");
      continue;
    }
    do_send();
    if (!do_relay_answer()) {
      return LoopEnd::connection_lost;
    }
    if (*kind == LineKind::terminate) {
      return LoopEnd::finished;
    }
  }
}

// Reads the next line and cuts its redirect off, leaving the command in the line and where its
// answer goes in the target. Nothing when no line can be read.
std::optional<LineKind> CommandLoop::do_read_line() {
  if (!input_.read_line(work_.line)) {
    return std::nullopt;
  }
  const SplitLine split = split_redirect(work_.line);
  const LineKind kind = classify_command(split.command);
  if (kind == LineKind::send || kind == LineKind::terminate) {
    input_.remember(work_.line);  // as typed, redirect included, to be recalled so
  }
  work_.target = split.redirected ? std::string(split.target) : "stdout";
  work_.line.resize(split.command.size());
  return kind;
}

void CommandLoop::do_send() {
  try {
    server_.write(work_.line);
  } catch (const SocketException&) {
    // Nothing is printed: the read that follows reports a connection that has gone.
  }
}

// Relays one answer chunk by chunk until it ends. Returns false when a read failed.
bool CommandLoop::do_relay_answer() {
  Answer answer(do_open_destination());
  work_.chunk.clear();
  for (;;) {
    try {
      server_.read(work_.chunk);
    } catch (const SocketException& failure) {
      do_pass_on(answer.held());
      do_close_file();
      console_.put("Exception - " + failure.description() + "\n");
      return false;
    }
    const AnswerStep step = answer.take(chunk_text(work_.chunk));
    do_pass_on(step.held);
    do_pass_on(step.text);
    if (step.end != AnswerEnd::none) {
      do_close_file();
      console_.put(answer.closing());
      return true;
    }
  }
}

Destination CommandLoop::do_open_destination() {
  in_file_ = false;
  if (is_console_target(work_.target)) {
    return Destination::console;
  }
  if (!work_.redirect_file.open(work_.target)) {
    do_report_file("Could not open file ");
    return Destination::console;
  }
  in_file_ = true;
  return Destination::file;
}

void CommandLoop::do_pass_on(std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (!in_file_) {
    console_.put(text);
  } else if (!work_.redirect_file.write(text)) {
    do_divert_to_console();
  }
}

// What the file refused at the last moment goes to the console.
void CommandLoop::do_close_file() {
  if (in_file_ && !work_.redirect_file.close()) {
    do_divert_to_console();
  }
  in_file_ = false;
}

void CommandLoop::do_divert_to_console() {
  in_file_ = false;
  do_report_file("Could not write to file ");
  console_.put(work_.redirect_file.take_unwritten());
}

void CommandLoop::do_report_file(std::string_view failure) {
  std::string line = "Exception - ";
  line.append(failure).append("\"").append(work_.target).append("\"\n");
  console_.put(line);
}
