// One answer as it arrives, chunk by chunk: what of each chunk is passed on, when the answer
// has ended, and what the console shows after it. No I/O here, so every split of an answer can
// be tried without a connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/answer_rules.h"
#include "client/core/error_match.h"
#include "client/core/framer.h"
#include "client/core/line_judge.h"

// Where the answer was meant to go when it began. A file holds the answer less its end
// marker; the console shows it whole, unless it is quiet.
enum class Destination { console, file };

// What to do with one chunk.
struct AnswerStep {
  std::string_view held;  // bytes held back from earlier chunks, to pass on first
  std::string_view text;  // the part of this chunk to pass on now
  AnswerEnd end;
  std::size_t used;  // of the chunk's bytes, those that are the answer's: all but with `exact`
  // The reply rule whose prompt the answer has come to, after `used` bytes: its reply goes out,
  // and the rest of the chunk is the answer's still. Negative: none.
  int reply = -1;
};

class Answer {
 public:
  // `rules` must outlive the answer. A shape other than `line` needs `exact`.
  // `tag`: with the `tagged` shape, the command's. `redraws`: the prompts the device draws
  // again inside the answer (FramerContext).
  Answer(const AnswerRules& rules, Destination destination, Shape shape = Shape::line,
         const std::string& tag = {}, std::size_t redraws = 0);
  // Its framer holds on to its parts.
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // Takes the text of the next chunk (chunk_text), which `AnswerStep` points into.
  AnswerStep take(std::string_view chunk);

  // True once the answer has ended with a line that opens data.
  bool opens_data() const { return opens_data_; }

  // What the server broke of its protocol (a body announced larger than most_counted_bytes, or
  // nested too deep), which ends the run: the answer takes nothing more. Empty while nothing was.
  const std::string& protocol_error() const { return framer_->protocol_error(); }

  // The answer has ended by its shape, not by its bytes: at once for `none`, with the close of the
  // connection for `closed`.
  AnswerEnd end_here() {
    errors_.answer_ended();
    end_ = errors_.matched() ? AnswerEnd::error : AnswerEnd::ok;
    return end_;
  }

  // Where the end is judged exactly, how the answer ends when nothing more has arrived after
  // what it took: "Syntax error" alone is an error answer.
  AnswerEnd nothing_more();

  // The bytes still held back, since they may begin the end marker; they are passed on when
  // the answer ends without its marker.
  std::string_view held() const { return held_; }

  // The server's prompt that ended the answer, which a file and quiet output do not get; empty
  // when none did, or the answer was shown whole.
  const std::string& prompt_text() const { return prompt_text_; }

  // Where the server's prompt ended the answer, the scan of its line (Framer::ended_prompt).
  const PatternScan* ended_prompt() const {
    return by_prompt_ && end_ != AnswerEnd::none ? framer_->ended_prompt() : nullptr;
  }

  // The line in hand as it stood when the latest chunk came to a pager's prompt, which its
  // keypress takes away.
  const std::string& paged_line() const { return paged_line_; }

  // What the console shows once the answer has ended: the rest of the next prompt, or in quiet
  // output the line feed that ends the answer.
  std::string closing() const;

  // What is passed on from now on shows on the console, though the answer was meant for a file
  // that failed: it ends as an answer on the console does in quiet output, with its line feed.
  void divert_to_console() { to_console_ = true; }

 private:
  std::size_t prompt_keep_back(std::string_view chunk, std::size_t keep_back);
  AnswerStep pass_on(std::string_view chunk, std::size_t keep_back);
  std::size_t marker_start_at_end(std::string_view chunk) const;

  const AnswerRules& rules_;
  std::string tag_;  // with the `tagged` shape: the tag and a blank
  ErrorMatch errors_;
  std::unique_ptr<Framer> framer_;
  bool judges_lines_;              // the framer finds the error match and the data's opening itself
  std::optional<LineJudge> data_;  // with a data reply, where the framer does not follow lines
  bool opens_data_ = false;
  bool by_prompt_ = false;   // the server's prompt ended the answer
  std::string prompt_text_;  // that prompt, left out of a file and quiet output
  std::string paged_line_;
  int reply_ = -1;       // the rule whose prompt the latest chunk came to
  bool strips_;          // the end marker is not passed on
  bool prompts_out_;     // nor the prompt that ends the answer, nor a pager's
  bool holds_lines_;     // the line in hand is held while it may become such a prompt
  bool to_console_;      // what is passed on shows on the console (the end marker may not)
  std::string held_;     // held back: they may begin the end marker
  std::string passing_;  // held bytes being passed on by the latest step
  AnswerEnd end_ = AnswerEnd::none;
  bool passed_any_ = false;
  char last_passed_ = '\0';
};
