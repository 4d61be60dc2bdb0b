// One answer as it arrives, chunk by chunk: what of each chunk is passed on, when the answer
// has ended, and what the console shows after it. No I/O here, so every split of an answer can
// be tried without a connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/count_lines.h"
#include "client/core/line_judge.h"
#include "client/core/resp_judge.h"

// How one answer is framed, as its command chooses: by the end rules below (`line`); not at all,
// the next command following at once (`none`); by the server closing the connection, a normal
// end (`closed`); or as a status line that, unless it is an error line, a block follows up to a
// line "." (`block`, as POP3 and NNTP frame theirs; dot-stuffed lines are shown as sent).
// `resp`: one element of redis's protocol, however nested (see RespJudge). `tagged`: the command
// goes out behind a tag of the client's, and the answer ends with the line that begins with the
// tag (IMAP's); "NO" or "BAD" after the tag makes an error answer; counted bodies are taken whole.
enum class Shape { line, none, closed, block, resp, tagged };

// A shape's name, as --shape and JSON write it; the shape of a name, nothing when there is none.
std::string_view shape_name(Shape shape);
std::optional<Shape> shape_named(std::string_view name);

// The shape of the answers to the commands that match `command`.
struct ShapeRule {
  const LinePattern* command;
  Shape shape;
};

// A prompt inside an answer that the client answers, and the answer goes on: a pager's
// "--More--", a confirmation, a login's "Password: ". A keypress (sent with no line end, as a
// pager takes it) has its prompt left out of a file and quiet output.
struct ReplyRule {
  const LinePattern* prompt;
  bool keypress;
};

// How every answer of a run ends, and how the console presents it.
struct AnswerRules {
  // An answer that ends with it has ended; empty: none, an end line takes its place.
  std::string end_marker = "Ok";
  // An answer that ends with it is an error answer; with neither it nor an error line, only the
  // chunk "Syntax error" alone is one.
  std::optional<std::string> error_marker;
  // Patterns for the line an answer ends with, which end it, or end it as an error answer, beside
  // the markers: whichever ends it first. Null: none. They must outlive every answer.
  const LinePattern* end_line = nullptr;
  const LinePattern* error_line = nullptr;
  // The prompt the client prints itself. An answer that ends on the console completes its own
  // marker into a prompt with "> ".
  std::string prompt = "Ok> ";
  // Answers only: shown as a redirect file would hold them, each ending in a line feed, and no
  // prompt.
  bool quiet = false;
  // The end is judged as if each byte arrived alone: an answer ends at the first byte after which
  // its rule holds, and the bytes after it are not the answer's. Otherwise it is judged where
  // each chunk ends, and all of a chunk is the answer's.
  bool exact = false;
  // With `exact`: an answer that holds a line that matches it is an error answer, wherever the
  // line stands. Null: none.
  const LinePattern* error_match = nullptr;
  // With `exact` and end lines: lines that announce a body counted in bytes, which is taken
  // whole, unjudged, with the line end after it. A header line that is also an end line ends the
  // answer after its body.
  std::vector<CountRule> counts;
  // With `exact` and end lines: a line that matches this opens a block of lines, taken unjudged,
  // up to a line "." (tor's "250+", whose data may hold any reply line). Null: none.
  const LinePattern* dot_block = nullptr;
  // With `exact`: the answer ends as soon as its last line, not yet ended, matches this: the
  // server's prompt, which then is the prompt on the console. Null: none.
  const LinePattern* prompt_line = nullptr;
  // An answer whose last line matches this opens data (SMTP's "354"): see SessionRules. In an
  // answer judged line by line (tagged, counted) such a line ends what came so far, as IMAP's
  // continuation "+ " does, and the data its command announced follows. Null: none.
  const LinePattern* data_reply = nullptr;
  // The server's prompt, and a pager's, are left out of the answer even where it is otherwise
  // shown whole (JSON's records, which name the prompt apart).
  bool prompts_apart = false;
  // With `exact`: the prompts inside an answer that are answered, judged as the prompt is, in
  // order: the first that matches wins, over the prompt too.
  std::vector<ReplyRule> replies;
};

// The longest line held back while it may become the prompt, for a file and quiet output.
inline constexpr std::size_t most_prompt_bytes = 64 * 1024;

// The answer that is an error answer of its own where no error rule is given.
inline constexpr std::string_view syntax_error = "Syntax error";

enum class AnswerEnd {
  none,   // read on
  ok,     // all that has arrived of the answer ends with the end marker
  error,  // an error answer
};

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
  // `tag`: with the `tagged` shape, the command's.
  Answer(const AnswerRules& rules, Destination destination, Shape shape = Shape::line,
         const std::string& tag = {});

  // Takes the text of the next chunk (chunk_text), which `AnswerStep` points into.
  AnswerStep take(std::string_view chunk);

  // True once the answer has ended with a line that opens data.
  bool opens_data() const { return opens_data_; }

  // What the server broke of its protocol (a body announced larger than most_counted_bytes, or
  // nested too deep), which ends the run: the answer takes nothing more. Empty while nothing was.
  const std::string& protocol_error() const { return protocol_error_; }

  // The answer has ended by its shape, not by its bytes: at once for `none`, with the close of the
  // connection for `closed`.
  AnswerEnd end_here() {
    end_ = error_matched_ ? AnswerEnd::error : AnswerEnd::ok;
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

  // What the console shows once the answer has ended: the rest of the next prompt, or in quiet
  // output the line feed that ends the answer.
  std::string closing() const;

  // What is passed on from now on shows on the console, though the answer was meant for a file
  // that failed: it ends as an answer on the console does in quiet output, with its line feed.
  void divert_to_console() { to_console_ = true; }

 private:
  bool ends_across(std::string_view chunk, std::string_view marker) const;
  // How all that has arrived, with `chunk`, ends; `by_marker` tells whether the end marker is what
  // ended it, which a file and quiet output do not get.
  AnswerEnd judge(std::string_view chunk, bool& by_marker);
  AnswerEnd judge_exactly(std::string_view whole, bool& by_marker, std::size_t& used);
  AnswerEnd judge_block(std::string_view chunk, std::size_t& used);
  AnswerEnd judge_lines(std::string_view chunk, std::size_t& used);
  bool dot_line_ends(std::string_view chunk, std::size_t& at);
  bool judged_by_lines() const { return counts_ || dots_ || shape_ == Shape::tagged; }
  AnswerEnd judge_resp(std::string_view chunk, std::size_t& used);
  LineJudge::Verdict tagged_verdict(std::string_view piece);
  bool skip_body(std::string_view chunk, std::size_t& at, AnswerEnd& end);
  void match_errors(std::string_view bytes);
  std::size_t first_end(std::string_view chunk, std::string_view marker) const;
  std::size_t first_prompt(std::string_view chunk);
  std::size_t prompt_keep_back(std::string_view chunk, std::size_t keep_back);
  std::size_t first_reply(std::string_view chunk, int& rule);
  void answered(int rule, std::size_t at, std::size_t& used);
  bool holds_lines() const { return prompts_out_ && (prompt_ || !replies_.empty()); }
  void keep_tail(std::string_view chunk);
  AnswerStep pass_on(std::string_view chunk, std::size_t keep_back);
  std::size_t marker_start_at_end(std::string_view chunk) const;

  const AnswerRules& rules_;
  Shape shape_;
  std::optional<LineJudge> lines_;     // with line patterns
  std::optional<LineJudge> errors_;    // with an error match
  std::optional<PatternScan> prompt_;  // the line in hand, with a prompt line
  bool by_prompt_ = false;             // the server's prompt ended the answer
  std::string prompt_text_;            // that prompt, left out of a file and quiet output
  std::vector<PatternScan> replies_;   // the line in hand, with each reply rule
  int reply_ = -1;                     // the rule whose prompt the latest chunk came to
  std::optional<LineJudge> data_;      // with a data reply
  bool opens_data_ = false;
  bool error_matched_ = false;
  std::optional<CountLines> counts_;            // with count rules
  std::optional<LineJudge> dots_;               // with dot blocks: what opens one
  bool in_dots_ = false;                        // in a dot block
  std::uint64_t body_left_ = 0;                 // of a counted body
  bool after_body_ = false;                     // its line end comes next
  bool body_return_ = false;                    // of which the carriage return has come
  AnswerEnd after_body_end_ = AnswerEnd::none;  // how the answer ends with it
  std::string protocol_error_;
  std::optional<RespJudge> resp_;  // with the `resp` shape
  std::string tag_;                // with the `tagged` shape: the tag and a blank
  std::string line_head_;          // the first bytes of the line in hand, as many as it needs
  bool in_block_ = false;          // past a block's status line
  std::size_t block_line_ = 0;     // the bytes of the block's line in hand, up to 3
  char block_start_[2] = {0, 0};   // its first two bytes
  bool strips_;                    // the end marker is not passed on
  bool prompts_out_;               // nor the prompt that ends the answer, nor a pager's
  bool to_console_;          // what is passed on shows on the console (the end marker may not)
  std::size_t tail_wanted_;  // as many bytes as the longest marker needs from earlier chunks
  std::string tail_;         // the last bytes of the answer so far, as many as a marker needs
  std::string held_;         // held back: they may begin the end marker
  std::string passing_;      // held bytes being passed on by the latest step
  AnswerEnd end_ = AnswerEnd::none;
  std::size_t size_ = 0;  // of the answer so far, with `exact`
  std::string head_;      // its first bytes, as many as "Syntax error" has
  bool passed_any_ = false;
  char last_passed_ = '\0';
};
