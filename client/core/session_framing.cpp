// The text of a framed session's answers: what a receive found, or found nothing of; the event
// lines taken out; what came after an answer, which begins the next or is shown at the end.
#include "client/core/session.h"

#include <utility>

#include "net/byte_class.h"

namespace {

using Effect = SessionEffect::Kind;

}  // namespace

// A receive found nothing more: "Syntax error" alone may be a whole answer; and a run that has
// ended has shown all that came.
void Session::take_nothing_arrived() {
  if (phase_ == SessionPhase::draining) {
    enter(SessionPhase::ended);
  } else if (phase_ == SessionPhase::answer && answer_->nothing_more() != AnswerEnd::none) {
    end_answer(answer_->nothing_more());
  }
}

// What came after the end of a run that ended well, shown as it comes, for a bounded number of
// receives: a server that streams on cannot hold the end.
void Session::drain(std::string_view bytes) {
  constexpr int most_receives = 64;
  take_text(answer_text(data_of(bytes)));
  show_unclaimed();
  if (++drained_ == most_receives) {
    enter(SessionPhase::ended);
  }
}

// The text received where the end is judged exactly, its event lines shown apart as they come: the
// rest is the answer's, and once it has ended, the next one's or the end's.
void Session::take_text(std::string_view text, bool between_answers) {
  if (!events_ && rules_.event_line != nullptr) {
    events_.emplace(*rules_.event_line);
  }
  if (!events_) {
    place(text, false, between_answers);
    return;
  }
  events_->take(text, pieces_);
  for (const EventLines::Piece& piece : pieces_) {
    place(piece.text, piece.event, between_answers);
  }
}

// Where a piece of text goes: what came between answers is the server's own; of a chunk that
// came for an answer, what its end left is kept for what follows.
void Session::place(std::string_view text, bool event, bool between_answers) {
  if (between_answers && !event) {
    show_unsolicited(text);
  } else if (!between_answers && phase_ != SessionPhase::answer) {
    keep_unclaimed(text, event);
  } else if (event) {
    show_event(text);
  } else {
    take_answer_bytes(text);
  }
}

void Session::show_event(std::string_view line) {
  log(Effect::log_event, line);
  emit(Effect::show_event, line);
}

void Session::keep_unclaimed(std::string_view text, bool event) {
  if (rules_.answers.exact && !event && !unclaimed_.empty() && !unclaimed_.back().event) {
    unclaimed_.back().text.append(text);
  } else {
    unclaimed_.push_back({event, std::string(text)});
  }
}

// Where the end is judged exactly, the log has each answer's own bytes, which no split changes.
// Each prompt answered goes round the loop once: a flood of prompts in one receive costs no
// depth of calls, and no copy of what follows each of them.
void Session::take_answer_bytes(std::string_view text) {
  bool replied = false;  // within this event: the answer's and the eraser's buffers have moved on
  for (;;) {
    std::size_t logged = 0;  // of `text`'s first bytes, which the log has already
    bool in_eraser = false;  // `text` is the eraser's own buffer, which its next take overwrites
    if (secret_echo_.looking()) {
      // Not even the log has it.
      if (const auto [blanks, end] = secret_echo_.take(text); end > blanks) {
        text = blanks == 0 ? text.substr(end)
                           : keep(std::string(text.substr(0, blanks)).append(text.substr(end)));
      }
    }
    if (eraser_.erasing()) {
      // The log has what came, the erase included, as it came.
      const std::string_view came = text;
      text = eraser_.take(text);
      in_eraser = text.data() != came.data() + eraser_.erased();
      log(Effect::log_received, came.substr(0, eraser_.erased()));
      logged = eraser_.given_back();
    }
    const AnswerStep step = answer_->take(text);
    // After a reply the answer goes on within this event, and its buffers and the eraser's with
    // it: what the effects point into is kept apart.
    const bool moving = step.reply >= 0 || replied;
    const auto lasting = [&](std::string_view bytes) {
      return moving && !bytes.empty() ? keep(std::string(bytes)) : bytes;
    };
    if (rules_.answers.exact) {
      // Its size counts its own bytes, which no split changes.
      const std::size_t old = std::min(logged, step.used);
      log(Effect::log_received, lasting(text.substr(old, step.used - old)));
      received_ += step.used;
    }
    pass_on(lasting(step.held));
    pass_on(lasting(step.text));
    if (!answer_->protocol_error().empty()) {
      // What it announced is not read, and the connection no more.
      give_up(keep(answer_->protocol_error()));
      return;
    }
    if (step.reply < 0) {
      if (step.used < text.size()) {
        keep_unclaimed(text.substr(step.used), false);  // the next answer's, or the end's
      }
      if (step.end != AnswerEnd::none) {
        end_answer(step.end);
      }
      return;
    }
    if (!reply_to(static_cast<std::size_t>(step.reply))) {
      if (phase_ == SessionPhase::secret) {
        after_secret_.assign(text.substr(step.used));  // taken once the password has gone
      }
      return;
    }
    if (step.used == text.size()) {
      return;
    }
    replied = true;
    text.remove_prefix(step.used);  // the answer goes on
    if (in_eraser) {
      text = carried_.assign(text);
    }
  }
}

// The answer came to a prompt that is answered: the reply goes out, unlogged, and the answer goes
// on. A secret asked for again in the same answer was refused, which ends the run: sent again,
// it would be refused for ever. A prompt that comes back without end, a pager that never runs
// out of pages, ends as an error too.
bool Session::reply_to(std::size_t rule) {
  if (++replies_in_answer_ > most_replies) {
    give_up(keep("The server asked for a reply more than " + std::to_string(most_replies) +
                 " times in one answer."));
    return false;
  }
  const ReplyText& reply = rules_.reply_texts[rule];
  std::string text;
  if (reply.secret && !secret_sent_ && rules_.secrets.empty() && rules_.secrets_typed) {
    enter(SessionPhase::secret);
    return false;
  }
  if (reply.secret) {
    if (secret_sent_ || rules_.secrets.empty()) {
      cut_short(SessionEnd::connection_lost,
                rules_.secrets.empty() ? "The server asked for a password, and none was given."
                                       : "The password was refused: the server asked for it again.",
                true);
      return false;
    }
    send_secret(rules_.secrets[std::min(secrets_sent_++, rules_.secrets.size() - 1)]);
    return true;
  }
  text = reply.text;
  emit(Effect::send_replies, keep(rules_.telnet ? telnet_escaped(text) : std::move(text)));
  if (rules_.answers.replies[rule].keypress && (in_file_ || rules_.answers.prompts_apart)) {
    // What the device sends to erase its pager's prompt is left out too.
    eraser_.begin(rules_.answers.replies[rule].prompt, answer_->paged_line());
  }
  return true;
}

void Session::send_secret(std::string_view secret) {
  secret_sent_ = true;
  secret_echo_.begin(secret);
  std::string text = std::string(secret) + rules_.line_end;
  emit(Effect::send_replies, keep(rules_.telnet ? telnet_escaped(text) : std::move(text)));
}

// The password typed goes out as a secret from a file would, and the answer goes on with what
// came behind its prompt; none typed ends the answer as a password missing does.
void Session::take_secret(std::string_view secret) {
  if (phase_ != SessionPhase::secret) {
    return;
  }
  enter(SessionPhase::answer);
  if (secret.empty()) {
    cut_short(SessionEnd::connection_lost, "The server asked for a password, and none was given.",
              true);
    return;
  }
  // Kept while its echo is looked for; wiped as the next line is read.
  typed_secret_.assign(secret);
  send_secret(typed_secret_);
  const std::string_view rest = keep(std::exchange(after_secret_, {}));
  if (!rest.empty()) {
    take_answer_bytes(rest);
  }
}

// The bytes that came after the last answer begin the next: they are judged as if they had come
// once its command was sent, and what its end leaves is the next one's again.
void Session::take_unclaimed() {
  std::vector<EventLines::Piece> pieces = std::exchange(unclaimed_, {});
  past_prompt_in(pieces);
  for (EventLines::Piece& piece : pieces) {
    if (phase_ != SessionPhase::answer) {
      keep_unclaimed(piece.text, piece.event);
    } else if (piece.event) {
      show_event(keep(std::move(piece.text)));
    } else if (!rules_.answers.exact) {
      take_piece(keep(std::move(piece.text)));
    } else {
      // Where the device echoes, what came before the command went is looked at as what comes
      // after it is, so that no cut changes the answer.
      const std::string_view text = keep(std::move(piece.text));
      take_answer_bytes(rules_.telnet ? keep(std::string(without_echo(text))) : text);
    }
  }
}

// What came after the last answer begins with the rest of its prompt, if anything does.
void Session::past_prompt_in(std::vector<EventLines::Piece>& pieces) {
  if (!pieces.empty() && !pieces.front().event) {
    std::string& text = pieces.front().text;
    text.erase(0, text.size() - past_prompt(text).size());
  }
}

// No line is at hand: what came after the last answer is no answer's, and is shown now rather
// than as the start of the next; from here on the server is heard as it speaks.
void Session::take_idle() {
  if (!idle()) {
    return;
  }
  std::vector<EventLines::Piece> pieces = std::exchange(unclaimed_, {});
  past_prompt_in(pieces);
  for (EventLines::Piece& piece : pieces) {
    const std::string_view text = keep(std::move(piece.text));
    if (piece.event) {
      show_event(text);
    } else {
      show_unsolicited(text);
    }
  }
}

// What the server says while no answer is awaited: its telnet answered, its event lines shown as
// events, the rest as it came.
void Session::take_unsolicited(std::string_view bytes) {
  replies_.clear();
  std::string_view data = bytes;
  if (rules_.telnet) {
    data_.clear();
    telnet_.take(bytes, data_, replies_);
    data = data_;
  }
  const std::string_view text = answer_text(past_prompt(data));
  if (rules_.answers.exact) {
    take_text(text, true);
  } else {
    show_unsolicited(text);
  }
  if (!replies_.empty()) {
    emit(Effect::send_replies, replies_);
  }
}

// Records have the bytes a line at a time, so that no split of them changes the records; the
// console has them as they came.
void Session::show_unsolicited(std::string_view text) {
  if (text.empty()) {
    return;
  }
  log(Effect::log_received, text);
  emit(Effect::show_unsolicited, text);
  console_in_a_line_ = text.back() != '\n';
  written_out_ = false;
  if (!rules_.recorded) {
    return;
  }
  constexpr std::size_t longest_line = 1 << 20;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    if (unsolicited_line_.empty()) {
      emit(Effect::record_unsolicited, text.substr(0, end + 1));
    } else {
      unsolicited_line_.append(text, 0, end + 1);
      emit(Effect::record_unsolicited, keep(std::exchange(unsolicited_line_, {})));
    }
    text.remove_prefix(end + 1);
  }
  unsolicited_line_.append(text);
  if (unsolicited_line_.size() >= longest_line) {
    record_unsolicited_rest();
  }
}

void Session::record_unsolicited_rest() {
  if (!unsolicited_line_.empty()) {
    emit(Effect::record_unsolicited, keep(std::exchange(unsolicited_line_, {})));
  }
}

// Nothing that came is dropped: what no answer took is shown as the run ends.
void Session::show_unclaimed() {
  std::vector<EventLines::Piece> pieces = std::exchange(unclaimed_, {});
  past_prompt_in(pieces);
  for (EventLines::Piece& piece : pieces) {
    if (piece.text.empty()) {
      continue;
    }
    const std::string_view text = keep(std::move(piece.text));
    if (piece.event) {
      show_event(text);
      continue;
    }
    log(Effect::log_received, text);
    emit(Effect::show_unclaimed, text);
    console_in_a_line_ = text.back() != '\n';
    write_out();
  }
}

// The text of received data that the answer takes: every byte with binary answers; else, where
// each chunk is judged alone, its bytes up to its first zero byte (a chunk is a C string); and
// where the end is judged exactly, every byte but the zero bytes, which no split can change.
std::string_view Session::answer_text(std::string_view data) {
  if (rules_.binary) {
    return data;
  }
  if (!rules_.answers.exact) {
    return chunk_text(data);
  }
  if (data.find('\0') == std::string_view::npos) {
    return data;
  }
  text_.clear();
  for (const char byte : data) {
    if (byte != '\0') {
      text_.push_back(byte);
    }
  }
  return text_;
}
