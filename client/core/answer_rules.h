// The rules by which a run's answers end, and how the console presents them: the shapes an
// answer may have, the markers, the patterns of lines and prompts. No I/O here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/count_lines.h"
#include "client/core/line_pattern.h"

// How one answer is framed, as its command chooses: by the end rules below (`line`); not at all,
// the next command following at once (`none`); by the server closing the connection, a normal
// end, or where a prompt line ends the answers by the prompt too (`closed`); or as a status line
// that, unless it is an error line, a block follows up to a line "." (`block`, as POP3 and NNTP
// frame theirs; dot-stuffed lines are shown as sent). `resp`: one element of redis's protocol,
// however nested (see RespJudge). `tagged`: the command goes out behind a tag of the client's, and
// the answer ends with the line that begins with the tag (IMAP's); "NO" or "BAD" after the tag
// makes an error answer; counted bodies are taken whole.
// `oneline`: the next line, whatever it says. `stream`: all that comes until the time limit
// passes (no data for its span, or its span of data that never pauses), a normal end.
enum class Shape { line, none, closed, block, resp, tagged, oneline, stream, last = stream };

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
  // With the error match: a line that matches this too is a warning, no error. Null: none.
  const LinePattern* warning_match = nullptr;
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
