// The command loop over its connection, its line reader and its console.
#include "client/command_loop.h"

#include "net/socket.h"
#include "net/socket_exception.h"

CommandLoop::CommandLoop(LoopWorkspace workspace, LoopPeers peers, const LoopSettings& settings)
    : work_(workspace), peers_(peers), settings_(settings) {}

LoopEnd CommandLoop::run() {
  do_prompt();
  for (;;) {
    do_write_out();
    if (peers_.console.failure() != 0) {
      return LoopEnd::console_failed;
    }
    // A line that cannot be read, the end of input included, ends the run as "quit" does.
    const std::optional<LineKind> kind = do_read_line();
    if (!kind || *kind == LineKind::quit) {
      return LoopEnd::finished;
    }
    if (*kind == LineKind::empty) {
      do_prompt();
      continue;
    }
    if (!do_send()) {
      do_report(failure_);
      do_write_out();
      return LoopEnd::timed_out;
    }
    const LoopEnd end = do_relay_answer();
    if (end != LoopEnd::finished || *kind == LineKind::terminate) {
      return end;
    }
  }
}

// Reads the next line and cuts its redirect off, leaving the command in the line and where its
// answer goes in the target. Nothing when no line can be read.
std::optional<LineKind> CommandLoop::do_read_line() {
  if (!peers_.input.read_line(work_.line)) {
    return std::nullopt;
  }
  const SplitLine split = split_redirect(work_.line);
  const LineKind kind = classify_command(split.command);
  if (kind == LineKind::send || kind == LineKind::terminate) {
    peers_.input.remember(work_.line);  // as typed, redirect included, to be recalled so
  }
  work_.target = split.redirected ? std::string(split.target) : "stdout";
  work_.line.resize(split.command.size());
  return kind;
}

void CommandLoop::do_prompt() {
  if (!settings_.answers.quiet) {
    peers_.console.put(settings_.answers.prompt);
  }
}

// Sends the command; false when the server took too long to take it.
bool CommandLoop::do_send() {
  console_in_a_line_ = false;
  peers_.log.command(work_.line);
  try {
    if (settings_.line_end.empty()) {
      peers_.server.write(work_.line);
    } else {
      sent_.assign(work_.line).append(settings_.line_end);
      peers_.server.write(sent_);
    }
  } catch (const SocketTimeout& timeout) {
    failure_ = timeout.description();
    return false;
  } catch (const SocketException&) {
    // Nothing is printed: the read that follows reports a connection that has gone.
  }
  return true;
}

// Relays one answer chunk by chunk until it ends, or until it is cut short.
LoopEnd CommandLoop::do_relay_answer() {
  const Destination destination = do_open_destination();
  Answer& answer = answer_.emplace(settings_.answers, destination);
  work_.chunk.clear();
  peers_.stop_signals.hold();
  for (;;) {
    if (const std::optional<LoopEnd> cut = do_receive()) {
      return do_cut_short(*cut);
    }
    peers_.log.received(work_.chunk);
    const AnswerStep step = answer.take(chunk_text(work_.chunk));
    do_pass_on(step.held);
    do_pass_on(step.text);
    if (peers_.console.failure() != 0) {
      return do_cut_short(LoopEnd::console_failed);
    }
    if (step.end != AnswerEnd::none) {
      peers_.log.end_answer();
      do_close_file();
      peers_.console.put(answer.closing());
      do_write_out();
      stop_signal_ = peers_.stop_signals.release();
      if (stop_signal_ != 0) {
        return LoopEnd::stopped;
      }
      return step.end == AnswerEnd::error && settings_.exit_on_error ? LoopEnd::error_answer
                                                                     : LoopEnd::finished;
    }
    if (peers_.stop_signals.held() != 0) {
      return do_cut_short(LoopEnd::stopped);
    }
  }
}

// Takes the next chunk into the working chunk; when none has arrived, writes out what came
// before and waits for one. The reason the answer cannot go on, if it cannot.
std::optional<LoopEnd> CommandLoop::do_receive() {
  try {
    // Right after a write-out there is nothing to write before waiting, so the wait comes first
    // and saves a receive that would find nothing.
    if (!written_out_ && peers_.server.read_arrived(work_.chunk)) {
      return std::nullopt;
    }
    do_write_out();
    for (;;) {
      // A signal taken while the loop wrote is seen here; one that comes from now on ends the
      // wait.
      if (peers_.stop_signals.held() != 0) {
        return LoopEnd::stopped;
      }
      if (peers_.server.wait_for_data() == net::Waited::interrupted) {
        continue;
      }
      if (peers_.server.read_arrived(work_.chunk)) {
        return std::nullopt;
      }
    }
  } catch (const SocketTimeout& timeout) {
    failure_ = timeout.description();
    failure_own_ = true;
    return LoopEnd::timed_out;
  } catch (const SocketException& failure) {
    failure_ = failure.description();
    failure_own_ = false;
    return LoopEnd::connection_lost;
  }
}

// Ends an answer that did not end by itself: what was held back of it is passed on too, the
// file is closed, the failure is reported and everything is written out.
LoopEnd CommandLoop::do_cut_short(LoopEnd end) {
  do_pass_on(answer_->held());
  peers_.log.end_answer();
  do_close_file();
  if (!failure_.empty()) {
    do_report(failure_, failure_own_);
  }
  do_write_out();
  const int held = peers_.stop_signals.release();
  if (end == LoopEnd::stopped) {
    stop_signal_ = held;
  }
  return end;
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
  written_out_ = false;
  if (!in_file_) {
    peers_.console.put(text);
    console_in_a_line_ = text.back() != '\n';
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
  if (answer_) {
    answer_->divert_to_console();
  }
  do_report_file("Could not write to file ");
  do_pass_on(work_.redirect_file.take_unwritten());
}

void CommandLoop::do_report_file(std::string_view failure) {
  std::string what(failure);
  what.append("\"").append(work_.target).append("\"");
  do_report(what);
}

void CommandLoop::do_report(std::string_view failure, bool own) {
  if (own && console_in_a_line_ && &peers_.failures == &peers_.console) {
    peers_.failures.put("\n");
    console_in_a_line_ = false;
  }
  peers_.failures.put("Exception - " + std::string(failure) + "\n");
  peers_.log.failure(failure);
}

void CommandLoop::do_write_out() {
  if (in_file_ && !work_.redirect_file.write_out()) {
    do_divert_to_console();
  }
  peers_.log.write_out();
  peers_.failures.write_out();
  peers_.console.write_out();
  written_out_ = true;
}
