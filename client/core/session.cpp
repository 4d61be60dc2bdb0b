// The decisions of a session, event by event.
#include "client/core/session.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

using Effect = SessionEffect::Kind;

// The run came to its end as it meant to: no failure, no signal, no time-out cut it short.
bool ended_well(SessionEnd end) {
  return end == SessionEnd::finished || end == SessionEnd::error_answer;
}

}  // namespace

Session::Session(const SessionRules& rules, SessionWorkspace workspace)
    : Session(rules, workspace, own_actions_) {
  // As many as the busiest usual event asks for: the vector is kept, and grows only past them.
  own_actions_.effects.reserve(12);
}

Session::Session(const SessionRules& rules, SessionWorkspace workspace, SessionActions& shared)
    : rules_(rules), work_(workspace), actions_(&shared) {}

const SessionActions& Session::take(const SessionEvent& event) {
  using Kind = SessionEvent::Kind;
  if (event.kind == Kind::file_failed) {
    take_file_failure(event);
    return *actions_;
  }
  if (event.kind != Kind::console_failed && !kept_.empty()) {
    kept_.clear();
  }
  actions_->effects.clear();
  actions_->ends_with_close = false;
  switch (event.kind) {
    case Kind::start:
      start();
      break;
    case Kind::line:
      std::fill(typed_secret_.begin(), typed_secret_.end(), '\0');
      record_unsolicited_rest();
      take_line(event.text, event.detail);
      break;
    case Kind::idle:
      take_idle();
      break;
    case Kind::secret:
      take_secret(event.text);
      break;
    case Kind::end_of_input:
      finish(SessionEnd::finished);
      break;
    case Kind::sent:
      take_sent();
      break;
    case Kind::chunk:
      take_chunk(event.text);
      break;
    case Kind::nothing_arrived:
      take_nothing_arrived();
      break;
    case Kind::time_out:
      take_time_out(event.text);
      break;
    case Kind::connection_lost:
    case Kind::connection_failed:
      take_connection_lost(event.text, event.kind == Kind::connection_lost, event.detail);
      break;
    case Kind::stop:
      take_stop(event.signal);
      break;
    case Kind::console_failed:
      take_console_failure();
      break;
    case Kind::file_failed:
      break;
  }
  if (phase_ == SessionPhase::ended) {
    // An answer that ended the run may have left bytes behind it, kept after the end had shown
    // what it found.
    show_unclaimed();
  }
  decide_next(event.kind == Kind::chunk);
  return *actions_;
}

// Before a line is read or the server waited for, all that arrived is written out. Right after
// a chunk that passed something on, more may have arrived already: a receive comes first, and
// saves a wait that would find data there.
void Session::decide_next(bool after_chunk) {
  const SessionNext next = phase_row(phase_).next;
  switch (next) {
    case SessionNext::read_line:
      write_out();
      break;
    case SessionNext::send:
      actions_->to_send = sent_;
      actions_->ends_with_close =
          shape_ == Shape::closed && phase_ == SessionPhase::sending_command;
      break;
    case SessionNext::wait_for_data:
      if (after_chunk && !written_out_) {
        actions_->next = SessionNext::receive;
        return;
      }
      write_out();
      break;
    case SessionNext::read_secret:
      write_out();
      break;
    case SessionNext::receive:
    case SessionNext::end:
      break;
  }
  actions_->next = next;
}

void Session::enter(SessionPhase next) {
  assert(may_move(phase_, next));
  phase_ = next;
}

std::string_view Session::keep(std::string text) {
  kept_.push_front(std::move(text));
  return kept_.front();
}

void Session::start() {
  if (!rules_.greeting) {
    if (!rules_.prompted) {
      prompt();
    }
    return;
  }
  greeting_ = true;
  shape_ = Shape::line;
  tag_.clear();
  shown_ = !rules_.answers.quiet;  // quiet output has answers to commands only
  work_.target = "stdout";
  received_ = 0;
  actions_->effects.push_back({Effect::record_begins, AnswerOutcome::ok, true, {}, 0});
  enter(SessionPhase::answer);
  open_destination();
}

void Session::prompt() {
  if (!rules_.answers.quiet && !rules_.answers.prompt.empty()) {
    emit(Effect::show, rules_.answers.prompt);
  }
}

// Where the end is judged exactly, what has arrived already after the last answer is shown before
// the run ends, however the network cut it: a run that ends well looks once more, with no wait.
void Session::finish(SessionEnd end) {
  if (!undecided_.empty()) {
    keep_unclaimed(std::exchange(undecided_, {}), false);
  }
  show_unclaimed();
  record_unsolicited_rest();
  end_ = end;
  enter(rules_.answers.exact && ended_well(end) && answer_ ? SessionPhase::draining
                                                           : SessionPhase::ended);
}

// The line is cut at its redirect: the command stays in the line, where its answer goes in the
// target. A line that cannot be read, the end of input included, ends the run as "quit" does.
// An empty line goes out where the device holds a line, so that it is emptied.
void Session::take_line(std::string_view key, std::string_view held) {
  if (phase_ == SessionPhase::data_line) {
    take_data_line();
    return;
  }
  if (!key.empty()) {
    take_keyed_line(key, held);
    return;
  }
  const SplitLine split =
      rules_.redirects ? split_redirect(work_.line) : SplitLine{work_.line, false, {}};
  const LineKind classified = classify_command(split.command);
  const bool sent = classified == LineKind::empty
                        ? rules_.send_empty || !held.empty()
                        : classified == LineKind::quit && rules_.send_quit;
  const LineKind kind = sent ? LineKind::send : classified;
  if (kind == LineKind::send || kind == LineKind::terminate) {
    // As typed, redirect included, to be recalled so.
    emit(Effect::remember, split.redirected ? keep(work_.line) : std::string_view(work_.line));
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
  shape_ = shape_of(work_.line);
  tag_ = shape_ == Shape::tagged ? "a" + std::to_string(++tags_) : std::string();
  // The log and the record have the command as sent, its prefix and its tag included.
  const std::string_view command =
      tag_.empty() && rules_.command_prefix.empty()
          ? std::string_view(work_.line)
          : keep(rules_.command_prefix + (tag_.empty() ? "" : tag_ + " ") + work_.line);
  begin_command(command);
  const std::optional<std::uint64_t> count = data_count(work_.line);
  if (count && rules_.answers.data_reply != nullptr) {
    // The data waits for the server to ask for it (IMAP's literal and its "+ ").
    data_awaited_ = *count + rules_.line_end.size();
    data_command_.assign(command);
  } else if (count) {
    // The data follows the command at once, and the answer the data.
    data_left_ = *count + rules_.line_end.size();
    send_line(command, SessionPhase::sending_data, held);
    return;
  }
  send_line(command, SessionPhase::sending_command, held);
}

// A key passed to a device console with the line typed so far, and no line end: its help key,
// which it answers and then draws its prompt again with the line, which it keeps. Whatever the
// line says, the answer is the console's, and no command to recall.
void Session::take_keyed_line(std::string_view key, std::string_view held) {
  work_.target = "stdout";
  kind_ = LineKind::send;
  shape_ = Shape::line;
  tag_.clear();
  const std::string_view command = keep(work_.line + std::string(key));
  begin_command(command);
  send_line(work_.line, SessionPhase::sending_command, held, key);
}

void Session::begin_command(std::string_view command) {
  if (rules_.telnet && rules_.answers.prompt_line != nullptr) {
    // Named if the answers are found out of step; the two buffers are used in turn.
    previous_command_.swap(command_);
    command_.assign(command);
  }
  greeting_ = false;
  shown_ = true;
  console_in_a_line_ = false;
  log(Effect::log_command, command);
  received_ = 0;
  emit(Effect::record_begins, command);
  if (shape_ != Shape::line) {
    emit(Effect::record_shape, shape_name(shape_));
  }
  data_awaited_.reset();
}

// The count of the data a command announces, where it does not hold its data itself.
std::optional<std::uint64_t> Session::data_count(std::string_view command) const {
  if (command.find('\n') != std::string_view::npos) {
    return std::nullopt;
  }
  for (const CountRule& rule : rules_.data_counts) {
    if (rule.line->found_in(command)) {
      // Room is left for the line end that is counted with it.
      const std::optional<std::uint64_t> count = count_in(command, rule.field);
      return count ? std::optional<std::uint64_t>(std::min(*count, most_counted_bytes * 10))
                   : count;
    }
  }
  return std::nullopt;
}

// A line of data goes out as it is: no redirect, no "quit", an empty line too. Only the last,
// ".", awaits an answer, which gets its record.
void Session::take_data_line() {
  log(Effect::log_command, work_.line);  // a message's lines are no commands to recall
  greeting_ = false;
  shown_ = true;
  console_in_a_line_ = false;
  if (data_left_ > 0) {
    // Counted data: its command's answer, where the command said, follows the last of it.
    data_left_ -= std::min<std::uint64_t>(data_left_, work_.line.size() + rules_.line_end.size());
    if (data_left_ == 0 && !data_command_.empty()) {
      // The rest of the answer that the continuation cut, as a record of its own.
      received_ = 0;
      emit(Effect::record_begins, keep(std::exchange(data_command_, {})));
      if (shape_ != Shape::line) {
        emit(Effect::record_shape, shape_name(shape_));
      }
    }
    send_line(work_.line,
              data_left_ > 0 ? SessionPhase::sending_data : SessionPhase::sending_command);
    return;
  }
  const bool last = work_.line == ".";
  work_.target = "stdout";
  if (last) {
    kind_ = LineKind::send;
    shape_ = Shape::line;
    tag_.clear();
    received_ = 0;
    emit(Effect::record_begins, work_.line);
  }
  send_line(work_.line, last ? SessionPhase::sending_command : SessionPhase::sending_data);
}

// The line goes out with its line end; the server's echo of it is looked for at the start of
// what comes back. A key passed in its place is not: a device answers its help key rather than
// showing it.
void Session::send_line(std::string_view line, SessionPhase then, std::string_view held,
                        std::string_view key) {
  echo_.clear();
  append_for_device(line, held, echo_);
  redraws_ = rules_.pass_keys.empty()
                 ? 0
                 : static_cast<std::size_t>(std::count_if(echo_.begin(), echo_.end(), [&](char c) {
                     return rules_.pass_keys.find(c) != std::string::npos;
                   }));
  if (rules_.strip_echo) {
    echo_strip_.begin(echo_);
  }
  if (key.empty()) {
    echo_.append(rules_.line_end);
    sent_ = rules_.telnet ? telnet_escaped(echo_) : echo_;
  } else {
    sent_.assign(echo_).append(key);
    if (rules_.telnet) {
      sent_ = telnet_escaped(sent_);
    }
  }
  // A line the device held is emptied by its line kill, which it echoes as the erase of its line.
  echo_start_ = !echo_.empty() && echo_.front() == line_kill ? 1 : 0;
  echo_matched_ = echo_start_;
  echo_erase_.begin();
  erased_.clear();
  device_words_.reset();
  enter(then);
}

void Session::take_sent() {
  if (phase_ == SessionPhase::sending_data) {
    enter(SessionPhase::data_line);  // no answer, and no prompt: the data goes on
  } else if (phase_ == SessionPhase::sending_command) {
    enter(SessionPhase::answer);
    open_destination();  // what came before may end the answer at once
  }
}

// The answer is meant for the file from the start; should the file not open, the next event
// says so and it is shown instead.
void Session::open_destination() {
  in_file_ = false;
  Destination destination = Destination::console;
  if (!is_console_target(work_.target)) {
    emit(Effect::record_file, work_.target);
    emit(Effect::open_file, work_.target);
    in_file_ = true;
    destination = Destination::file;
  }
  answer_.emplace(rules_.answers, destination, shape_, tag_, redraws_);
  secret_sent_ = false;
  replies_in_answer_ = 0;
  if (shape_ == Shape::none) {
    answer_->end_here();
    end_answer(AnswerEnd::ok);  // nothing is awaited; what came already is the next answer's
    return;
  }
  take_unclaimed();
}

Shape Session::shape_of(std::string_view command) const {
  for (const ShapeRule& rule : rules_.shapes) {
    if (rule.command->found_in(command)) {
      return rule.shape;
    }
  }
  return Shape::line;
}

void Session::take_chunk(std::string_view bytes) {
  if (phase_ == SessionPhase::draining) {
    drain(bytes);
    return;
  }
  if (idle()) {
    take_unsolicited(bytes);
    return;
  }
  if (phase_ != SessionPhase::answer) {
    return;
  }
  replies_.clear();
  secret_echo_.next_receive();
  const std::string_view data = data_of(bytes);
  if (!rules_.answers.exact) {
    const std::size_t piece = rules_.judged_piece > 0 ? rules_.judged_piece : data.size();
    for (std::size_t at = 0; at < data.size(); at += piece) {
      if (phase_ == SessionPhase::answer) {
        take_piece(data.substr(at, piece));
      } else {
        keep_unclaimed(data.substr(at, piece), false);
      }
    }
  } else {
    take_text(answer_text(data));
  }
  if (!replies_.empty()) {
    emit(Effect::send_replies, replies_);
  }
}

// Where the end is not judged exactly, the answer ends, or not, at the end of each piece, and
// the log has the pieces as they are taken.
void Session::take_piece(std::string_view bytes) {
  received_ += bytes.size();
  log(Effect::log_received, bytes);
  take_answer_bytes(answer_text(bytes));
}

// Under telnet, what is data of a chunk, and of that what is answer: the server's echo of the
// command is not shown again.
std::string_view Session::data_of(std::string_view bytes) {
  if (!rules_.telnet) {
    bytes = past_prompt(bytes);
    return rules_.strip_echo && !greeting_ ? echo_strip_.take(bytes) : bytes;
  }
  data_.clear();
  telnet_.take(bytes, data_, replies_);
  const std::string_view data = without_echo(past_prompt(data_));
  return rules_.strip_echo && !greeting_ ? echo_strip_.take(data) : data;
}

// The prompt is judged at every byte, so it ends the answer at the first byte at which it matches;
// what comes right after that byte, in its line, and matches it again (the blank of "r1# " where
// the pattern leaves it optional, a terminal query that the pattern names after the prompt) is
// the prompt's: shown and logged as it comes, and none of what follows, in any cut. Bytes that
// may yet match are held until they do, or cannot.
std::string_view Session::past_prompt(std::string_view text) {
  if (!prompt_rest_ || text.empty()) {
    return text;
  }
  std::string pending = std::move(undecided_);
  undecided_.clear();
  std::string rest;  // the prompt's
  std::size_t at = 0;
  bool decided = false;
  for (; at < text.size() && !decided; ++at) {
    if (text[at] == '\r' || text[at] == '\n') {
      decided = true;
      break;
    }
    pending.push_back(text[at]);
    prompt_rest_->take(text.substr(at, 1));
    if (prompt_rest_->found()) {
      rest.append(pending);
      pending.clear();
    } else {
      decided = prompt_rest_->settled();  // it cannot match again
    }
  }
  if (!rest.empty()) {
    const std::string_view shown = keep(std::move(rest));
    log(Effect::log_received, shown);
    if (!rules_.answers.quiet) {
      emit(Effect::show_unsolicited, shown);
    }
  }
  if (!decided) {
    undecided_ = std::move(pending);
    return {};
  }
  prompt_rest_.reset();
  text.remove_prefix(at);
  return pending.empty() ? text : keep(pending.append(text));
}

// The echo is the command as sent and its line end, at the start of the answer, behind any erase
// of the line it is typed on. Should what comes turn out to be no echo after all, what was taken
// for one is passed on with it. But where what comes first leaves the prompt's line (an erase of
// it, a line end) and comes to a prompt before any of the echo, it is the device's own words (a
// console message, a log line) and its prompt drawn again: no part of the answer, and no end of
// it; the echo is looked for behind it.
std::string_view Session::without_echo(std::string_view data) {
  if (greeting_ || !telnet_.server_echoes() || echo_matched_ == echo_.size()) {
    return data;
  }
  for (;;) {
    if (device_words_) {
      data = take_device_words(data);
      if (device_words_ || data.empty() || echo_matched_ == echo_.size()) {
        return data;
      }
    }
    if (echo_matched_ == echo_start_ && echo_erase_.erasing()) {
      const std::string_view came = data;
      data = echo_erase_.take(data);
      // Kept, should they turn out to be the device's words: the blanks it gave back are the
      // text's.
      erased_.append(came.substr(0, echo_erase_.erased()));
      erased_.resize(erased_.size() - std::min(erased_.size(), echo_erase_.given_back()));
      if (data.empty() || echo_erase_.erasing()) {
        return {};
      }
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
    const bool none_of_it =
        before == echo_start_ && taken == 0 && rules_.answers.prompt_line != nullptr;
    const bool leaves_the_line = !erased_.empty() || data.front() == '\r' || data.front() == '\n';
    if (none_of_it && leaves_the_line) {
      device_words_.emplace(std::exchange(erased_, {}));
      words_prompt_.emplace(rules_.answers);
      words_prompt_->first_prompt(*device_words_);  // they leave the prompt's line
      continue;
    }
    if (none_of_it) {
      // A device that echoes each command sent something else first: most likely the rest of
      // the answer before, which a prompt-like line cut short.
      warn("the answers may be out of step after " + (previous_command_.empty()
                                                          ? std::string("the greeting")
                                                          : "\"" + previous_command_ + "\""));
    }
    echo_matched_ = echo_.size();  // not the echo: no more of it is looked for
    std::string restored = echo_.substr(echo_start_, before - echo_start_);
    restored.append(data);
    data_ = std::move(restored);
    return data_;
  }
}

// The device's own words before the echo, up to the prompt it draws again after them: shown as
// what it says between answers, and the echo looked for anew. Words that come to no prompt within
// the bound of a prompt's line were no such words: they are the answer's, with no echo. Words
// that hold the echo were a line end or two before it: the answer follows the echo.
std::string_view Session::take_device_words(std::string_view data) {
  const std::size_t end = words_prompt_->first_prompt(data);
  if (end == std::string_view::npos) {
    device_words_->append(data);
    if (device_words_->size() <= most_prompt_bytes) {
      return {};
    }
    echo_matched_ = echo_.size();
    const std::string_view words = keep(std::move(*device_words_));
    device_words_.reset();
    return words;
  }
  device_words_->append(data.substr(0, end));
  const std::string words = std::move(*device_words_);
  device_words_.reset();
  const std::string_view echo = std::string_view(echo_).substr(echo_start_);
  if (const std::size_t at = words.find(echo); !echo.empty() && at != std::string::npos) {
    if (at > 0) {
      show_unsolicited(keep(words.substr(0, at)));
    }
    echo_matched_ = echo_.size();
    return keep(words.substr(at + echo.size()).append(data.substr(end)));
  }
  // The prompt drawn again is shown where prompts are.
  const std::size_t line = words.find_last_of("\r\n");
  const std::size_t shown =
      rules_.answers.quiet && line != std::string::npos ? line + 1 : words.size();
  show_unsolicited(keep(words.substr(0, shown)));
  log(Effect::log_received, keep(words.substr(shown)));
  echo_matched_ = echo_start_;
  echo_erase_.begin();
  return data.substr(end);
}

void Session::end_answer(AnswerEnd end, AnswerOutcome ok) {
  if (const PatternScan* prompt = answer_->ended_prompt()) {
    prompt_rest_.emplace(*prompt);
  }
  log(Effect::log_end_answer);
  close_file();
  if (shown_) {
    emit(Effect::show_closing, keep(answer_->closing()));
  }
  if (!answer_->prompt_text().empty()) {
    emit(Effect::record_prompt, answer_->prompt_text());
  }
  record_ends(end == AnswerEnd::error ? AnswerOutcome::error : ok, {});
  write_out();
  had_error_answer_ = had_error_answer_ || end == AnswerEnd::error;
  if (end == AnswerEnd::error && rules_.exit_on_error) {
    finish(SessionEnd::error_answer);
  } else if (kind_ == LineKind::terminate && !greeting_) {
    finish(SessionEnd::finished);
  } else {
    const bool opens_data = answer_->opens_data();
    if (opens_data && data_awaited_) {
      data_left_ = *data_awaited_;  // counted data, after which the answer resumes
    } else {
      data_command_.clear();  // no data was asked for: the next line is a command
    }
    data_awaited_.reset();
    greeting_ = false;
    shown_ = true;
    enter(opens_data ? SessionPhase::data_line : SessionPhase::command);
  }
}

void Session::record_ends(AnswerOutcome outcome, std::string_view failure) {
  actions_->effects.push_back({Effect::record_ends, outcome, false, failure, received_});
}

void Session::take_time_out(std::string_view message) {
  if (phase_ == SessionPhase::draining) {
    enter(SessionPhase::ended);
  } else if (sending()) {
    report(message, true);
    record_ends(AnswerOutcome::timeout, message);
    write_out();
    finish(SessionEnd::timed_out);
  } else if (phase_ == SessionPhase::answer && shape_ == Shape::stream) {
    // The end a stream is given, not a failure.
    pass_on(answer_->held());
    end_answer(answer_->end_here(), AnswerOutcome::quiet);
  } else if (phase_ == SessionPhase::answer) {
    cut_short(SessionEnd::timed_out, message, true);
  }
}

// A close is how an answer of shape `closed` ends; a reset or a failure is not. The socket
// layer's status line of a failed receive comes first, right behind what came, as the socket's
// own words do.
void Session::take_connection_lost(std::string_view message, bool orderly,
                                   std::string_view status) {
  if (!status.empty() &&
      (phase_ == SessionPhase::draining || phase_ == SessionPhase::answer || idle())) {
    const std::string_view line = status.substr(0, status.find('\n'));
    emit(Effect::report, status);
    log(Effect::log_failure, line);
    if (phase_ == SessionPhase::answer) {
      emit(Effect::record_status, line);
    }
  }
  if (phase_ == SessionPhase::draining) {
    enter(SessionPhase::ended);  // the run had ended
  } else if (phase_ == SessionPhase::answer && shape_ == Shape::closed && orderly) {
    // The close is how this answer ends; a command after it finds the connection gone.
    pass_on(answer_->held());
    end_answer(answer_->end_here());  // an error line found in it makes it an error answer
  } else if (phase_ == SessionPhase::answer) {
    cut_short(SessionEnd::connection_lost, message, false);
  } else if (idle() && rules_.idle_close_ends_run) {
    // Said at once, in the words the next command would have found it in.
    report(message, false);
    write_out();
    finish(SessionEnd::connection_lost);
  }
}

// A signal that was held while the answer was awaited, and came to light only once it ended,
// still ends the run; one that comes with a failure leaves the failure's end.
void Session::take_stop(int signal) {
  if (phase_ == SessionPhase::secret) {
    enter(SessionPhase::answer);
  }
  if (phase_ == SessionPhase::answer) {
    stop_signal_ = signal;
    cut_short(SessionEnd::stopped, {}, false);
  } else if (sending()) {
    // A command that was going out in steps: its record ends with the signal.
    stop_signal_ = signal;
    record_ends(AnswerOutcome::stopped, {});
    write_out();
    finish(SessionEnd::stopped);
  } else if (phase_ != SessionPhase::ended || ended_well(end_)) {
    stop_signal_ = signal;
    finish(SessionEnd::stopped);
  }
}

void Session::take_console_failure() {
  if (phase_ == SessionPhase::answer) {
    cut_short(SessionEnd::console_failed, {}, false);
  } else if (phase_ != SessionPhase::ended) {
    finish(SessionEnd::console_failed);
  }
}

// The redirect file failed at one of the last effects: the answer goes to the console from
// there on, the bytes the file did not take first, so nothing of it is lost. What the effects
// after it meant for the file is shown instead.
void Session::take_file_failure(const SessionEvent& event) {
  std::vector<SessionEffect> rest(actions_->effects.begin() + event.index + 1,
                                  actions_->effects.end());
  const bool opening = actions_->effects[event.index].kind == Effect::open_file;
  actions_->effects.clear();
  if (opening) {
    in_file_ = false;
    answer_.emplace(rules_.answers, Destination::console);
    report_file("Could not open file ");
  } else {
    divert_to_console(event.text);
  }
  for (const SessionEffect& effect : rest) {
    switch (effect.kind) {
      case Effect::write_file:
        pass_on(effect.text);
        break;
      case Effect::write_out_file:
      case Effect::close_file:
        break;
      case Effect::show_closing:
        emit(Effect::show_closing, keep(answer_->closing()));
        break;
      case Effect::write_out:
        actions_->effects.push_back(effect);
        written_out_ = true;
        break;
      default:
        actions_->effects.push_back(effect);
    }
  }
}

// Ends an answer that did not end by itself: what was held back of it is passed on too, the
// file is closed, the failure is reported and everything is written out.
void Session::cut_short(SessionEnd end, std::string_view failure, bool own) {
  cut_short_as(end,
               end == SessionEnd::timed_out         ? AnswerOutcome::timeout
               : end == SessionEnd::connection_lost ? AnswerOutcome::closed
                                                    : AnswerOutcome::stopped,
               failure, own);
}

void Session::give_up(std::string_view failure) {
  cut_short_as(SessionEnd::connection_lost, AnswerOutcome::error, failure, true);
}

void Session::cut_short_as(SessionEnd end, AnswerOutcome outcome, std::string_view failure,
                           bool own) {
  pass_on(answer_->held());
  log(Effect::log_end_answer);
  close_file();
  if (!failure.empty()) {
    report(failure, own);
  }
  record_ends(outcome, failure);
  write_out();
  finish(end);
}

// The answer's way out: the redirect file for as long as it takes the answer, else the console.
void Session::pass_on(std::string_view text) {
  if (text.empty()) {
    return;
  }
  written_out_ = false;
  if (!shown_) {
    return;
  }
  if (in_file_) {
    emit(Effect::write_file, text);
    return;
  }
  emit(rules_.recorded ? Effect::show_answer : Effect::show, text);
  console_in_a_line_ = text.back() != '\n';
}

void Session::close_file() {
  if (in_file_) {
    emit(Effect::close_file);
  }
  in_file_ = false;
}

void Session::divert_to_console(std::string_view unwritten) {
  in_file_ = false;
  answer_->divert_to_console();
  report_file("Could not write to file ");
  pass_on(unwritten);
}

void Session::report_file(std::string_view failure) {
  std::string what(failure);
  what.append("\"").append(work_.target).append("\"");
  const std::string_view kept = keep(std::move(what));
  emit(Effect::record_file_error, kept);
  report(kept, true);
}

// One of the client's own failure lines begins a line of its own on the console, where the
// answer so far left it inside a line; the socket's stays right behind what came.
void Session::report(std::string_view failure, bool own) {
  report_line("Exception - ", failure, own);
}

// A line of cmdcon's own about the session, which is not a failure: on a line of its own beside
// the failure lines, and in the log.
void Session::warn(const std::string& words) {
  report_line("cmdcon: ", keep(words), true);
}

void Session::report_line(std::string_view lead, std::string_view words, bool own) {
  if (own && console_in_a_line_ && !rules_.failures_apart) {
    emit(Effect::report, "\n");
    console_in_a_line_ = false;
  }
  emit(Effect::report, keep(std::string(lead).append(words).append("\n")));
  log(Effect::log_failure, words);
}

void Session::write_out() {
  if (in_file_) {
    emit(Effect::write_out_file);
  }
  emit(Effect::write_out);
  written_out_ = true;
}
