// The decisions of a session, event by event.
#include "client/core/session.h"

namespace {

// The text of a received chunk: its bytes up to the first zero byte.
std::string_view text_of(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace

Session::Session(const SessionRules& rules, SessionOutputs& outputs, SessionWorkspace workspace)
    : rules_(rules), out_(outputs), work_(workspace) {}

void Session::start() {
  if (!rules_.greeting) {
    prompt();
    wants_ = Wants::line;
    return;
  }
  greeting_ = true;
  shown_ = !rules_.answers.quiet;  // quiet output has answers to commands only
  work_.target = "stdout";
  received_ = 0;
  out_.record_begins({}, true);
  open_destination();
  wants_ = Wants::data;
}

void Session::prompt() {
  if (!rules_.answers.quiet) {
    out_.show(rules_.answers.prompt);
  }
}

void Session::finish(SessionEnd end) {
  end_ = end;
  wants_ = Wants::nothing;
  answer_.reset();
}

// The line is cut at its redirect: the command stays in the line, where its answer goes in the
// target. A line that cannot be read, the end of input included, ends the run as "quit" does.
void Session::take_line() {
  const SplitLine split =
      rules_.redirects ? split_redirect(work_.line) : SplitLine{work_.line, false, {}};
  const LineKind kind = classify_command(split.command);
  if (kind == LineKind::send || kind == LineKind::terminate) {
    out_.remember(work_.line);  // as typed, redirect included, to be recalled so
  }
  work_.target = split.redirected ? std::string(split.target) : "stdout";
  work_.line.resize(split.command.size());
  switch (kind) {
    case LineKind::quit:
      finish(SessionEnd::finished);
      return;
    case LineKind::empty:
      prompt();
      return;
    case LineKind::send:
    case LineKind::terminate:
      break;
  }
  kind_ = kind;
  greeting_ = false;
  shown_ = true;
  console_in_a_line_ = false;
  out_.log_command(work_.line);
  received_ = 0;
  out_.record_begins(work_.line, false);
  echo_.assign(work_.line).append(rules_.line_end);
  echo_matched_ = 0;
  sent_ = rules_.telnet ? telnet_escaped(echo_) : echo_;
  wants_ = Wants::send;
}

void Session::take_end_of_input() {
  finish(SessionEnd::finished);
}

void Session::take_sent() {
  open_destination();
  wants_ = Wants::data;
}

void Session::open_destination() {
  in_file_ = false;
  Destination destination = Destination::console;
  if (!is_console_target(work_.target)) {
    out_.record_file(work_.target);
    if (out_.open_file(work_.target)) {
      in_file_ = true;
      destination = Destination::file;
    } else {
      report_file("Could not open file ");
    }
  }
  answer_.emplace(rules_.answers, destination);
}

void Session::take_chunk(std::string_view bytes) {
  received_ += bytes.size();
  const std::string_view data = data_of(bytes);
  out_.log_received(data);
  const AnswerStep step = answer_->take(rules_.binary ? data : text_of(data));
  pass_on(step.held);
  pass_on(step.text);
  if (out_.console_failed()) {
    cut_short(SessionEnd::console_failed, {}, false);
    return;
  }
  if (step.end != AnswerEnd::none) {
    end_answer(step.end);
  }
}

// Under telnet, what is data of a chunk, and of that what is answer: the server's echo of the
// command is not shown again.
std::string_view Session::data_of(std::string_view bytes) {
  if (!rules_.telnet) {
    return bytes;
  }
  data_.clear();
  telnet_.take(bytes, data_, replies_);
  return without_echo(data_);
}

// The echo is the command as sent and its line end, at the start of the answer. Should what comes
// turn out to be no echo after all, what was taken for one is passed on with it.
std::string_view Session::without_echo(std::string_view data) {
  if (greeting_ || !telnet_.server_echoes() || echo_matched_ == echo_.size()) {
    return data;
  }
  const std::size_t before = echo_matched_;
  std::size_t taken = 0;
  while (taken < data.size() && echo_matched_ < echo_.size() &&
         data[taken] == echo_[echo_matched_]) {
    ++taken;
    ++echo_matched_;
  }
  if (taken == data.size() || echo_matched_ == echo_.size()) {
    return data.substr(taken);
  }
  echo_matched_ = echo_.size();  // not the echo: no more of it is looked for
  std::string restored = echo_.substr(0, before);
  restored.append(data);
  data_ = std::move(restored);
  return data_;
}

void Session::end_answer(AnswerEnd end) {
  out_.log_end_answer();
  close_file();
  if (shown_) {
    out_.show(answer_->closing());
  }
  out_.record_ends(
      end == AnswerEnd::error ? SessionOutputs::Outcome::error : SessionOutputs::Outcome::ok, {},
      received_);
  write_out();
  had_error_answer_ = had_error_answer_ || end == AnswerEnd::error;
  if (end == AnswerEnd::error && rules_.exit_on_error) {
    finish(SessionEnd::error_answer);
  } else if (kind_ == LineKind::terminate && !greeting_) {
    finish(SessionEnd::finished);
  } else {
    answer_.reset();
    greeting_ = false;
    shown_ = true;
    wants_ = Wants::line;
  }
}

// Before a wait for data, all that arrived is written out; before a wait for a line the same, and
// a console that could not take it ends the run.
void Session::take_before_wait() {
  write_out();
  if (wants_ == Wants::line && out_.console_failed()) {
    finish(SessionEnd::console_failed);
  }
}

void Session::take_time_out(std::string_view message) {
  if (wants_ == Wants::send) {
    report(message, true);
    out_.record_ends(SessionOutputs::Outcome::timeout, message, 0);
    write_out();
    finish(SessionEnd::timed_out);
  } else if (wants_ == Wants::data) {
    cut_short(SessionEnd::timed_out, message, true);
  }
}

void Session::take_connection_lost(std::string_view message) {
  if (wants_ == Wants::data) {
    cut_short(SessionEnd::connection_lost, message, false);
  }
}

// A signal that was held while the answer was awaited, and came to light only once it ended,
// still ends the run; one that comes with a failure leaves the failure's end.
void Session::take_stop(int signal) {
  if (wants_ == Wants::data) {
    stop_signal_ = signal;
    cut_short(SessionEnd::stopped, {}, false);
  } else if (wants_ == Wants::line ||
             (wants_ == Wants::nothing &&
              (end_ == SessionEnd::finished || end_ == SessionEnd::error_answer))) {
    stop_signal_ = signal;
    finish(SessionEnd::stopped);
  }
}

void Session::take_console_failure() {
  if (wants_ == Wants::data) {
    cut_short(SessionEnd::console_failed, {}, false);
  } else if (wants_ != Wants::nothing) {
    finish(SessionEnd::console_failed);
  }
}

// Ends an answer that did not end by itself: what was held back of it is passed on too, the
// file is closed, the failure is reported and everything is written out.
void Session::cut_short(SessionEnd end, std::string_view failure, bool own) {
  pass_on(answer_->held());
  out_.log_end_answer();
  close_file();
  if (!failure.empty()) {
    report(failure, own);
  }
  out_.record_ends(end == SessionEnd::timed_out         ? SessionOutputs::Outcome::timeout
                   : end == SessionEnd::connection_lost ? SessionOutputs::Outcome::closed
                                                        : SessionOutputs::Outcome::stopped,
                   failure, received_);
  write_out();
  finish(end);
}

// The answer's way out: the redirect file for as long as it takes the answer, else the console.
// A file that fails is reported and the answer goes on to the console, so nothing of it is lost.
void Session::pass_on(std::string_view text) {
  if (text.empty()) {
    return;
  }
  written_out_ = false;
  if (!shown_) {
    return;
  }
  if (!in_file_) {
    out_.show(text);
    out_.record_text(text);
    console_in_a_line_ = text.back() != '\n';
  } else if (!out_.write_file(text)) {
    divert_to_console();
  }
}

// What the file refused at the last moment goes to the console.
void Session::close_file() {
  if (in_file_ && !out_.close_file()) {
    divert_to_console();
  }
  in_file_ = false;
}

void Session::divert_to_console() {
  in_file_ = false;
  if (answer_) {
    answer_->divert_to_console();
  }
  report_file("Could not write to file ");
  pass_on(out_.unwritten());
}

void Session::report_file(std::string_view failure) {
  std::string what(failure);
  what.append("\"").append(work_.target).append("\"");
  out_.record_file_error(what);
  report(what, true);
}

// One of the client's own failure lines begins a line of its own on the console, where the
// answer so far left it inside a line; the socket's stays right behind what came.
void Session::report(std::string_view failure, bool own) {
  if (own && console_in_a_line_ && !rules_.failures_apart) {
    out_.report("\n");
    console_in_a_line_ = false;
  }
  out_.report("Exception - " + std::string(failure) + "\n");
  out_.log_failure(failure);
}

void Session::write_out() {
  if (in_file_ && !out_.write_out_file()) {
    divert_to_console();
  }
  out_.write_out();
  written_out_ = true;
}
