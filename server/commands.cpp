// The command words and their answers. No answer text holds "Ok" anywhere but at its end,
// which is what tells the client that the answer is complete.
#include "server/commands.h"

#include <optional>
#include <vector>

#include "net/byte_class.h"
#include "server/expression.h"
#include "server/number.h"

namespace {

using Words = std::vector<std::string_view>;
using Numbers = std::vector<std::uint64_t>;

// Turns one command text into an Answer. run_command counts and trims it and refuses unprintable
// bytes; dispatch then splits it into words, finds the table row that fits the name and the word
// count, parses the numbers and runs the row's handler. Handlers index their numbers without
// checking, relying on the counts in the table. The radix belongs to the session, while the memory
// is shared and touched only under its lock.
constexpr std::uint64_t default_dump = 64;
constexpr std::size_t help_column = 24;

// What a command's handler is given.
struct Call {
  std::string_view text;   // the command text after its word
  // Empty for a command that reads its text itself. The list belongs to dispatch and lasts only as
  // long as the handler's call.
  const Numbers& numbers;  // the words after the first, each a number
  Session& session;
  ServerState& state;
};

// `text` must be empty or end in a newline, so that "Ok" stands on a line of its own.
Answer lines(std::string text) {
  return {std::move(text) + "Ok"};
}

Answer error(const std::string& reason) {
  return lines("Error: " + reason + "\n");
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_whitespace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_whitespace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A tab passes because split_words takes it as a separator.
bool printable(std::string_view text) {
  for (const char c : text) {
    if (c != '\t' && !is_printable_ascii(c)) {
      return false;
    }
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// By hand: find_first_of looks each byte up in the set with a call of its own, and this runs for
// every command.
Words split_words(std::string_view text) {
  Words words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) {
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !is_blank(text[at])) {
      ++at;
    }
    if (at > start) {
      words.push_back(text.substr(start, at - start));
    }
  }
  return words;
}

// `lower` must be in lower case already, as only `word` is folded: 'M' (77) plus 32 is 'm' (109).
// The size check keeps the index within both.
bool is_word(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

// The numbers of words[first...], or nothing when one of them is not a number.
std::optional<Numbers> numbers(const Words& words, std::size_t first) {
  // With no words from `first` on, the result is an empty list, which is a success and not the
  // nothing that a bad word gives.
  Numbers values;
  for (std::size_t i = first; i < words.size(); ++i) {
    const auto value = parse_number(words[i]);
    if (!value) {
      return std::nullopt;
    }
    values.push_back(*value);
  }
  return values;
}

Answer range_error() {
  return error("address range past the end of memory");
}

Answer count_error() {
  return error("count must be 1 to 65536");
}

Answer byte_error(std::uint64_t value, Radix radix) {
  return error("value " + format_value(value, radix) + " does not fit in a byte");
}

// Declared ahead because the table names do_help, and do_help walks the table.
Answer do_help(const Call&);

// Without a number it only reports. A refused radix leaves the session's as it was.
Answer do_radix(const Call& call) {
  if (call.numbers.size() == 1) {
    const auto radix = radix_of(call.numbers[0]);
    if (!radix) {
      return error("radix must be 2, 8, 10 or 16");
    }
    call.session.radix = *radix;
  }
  return lines("radix " + std::to_string(static_cast<int>(call.session.radix)) + "\n");
}

Answer do_eval(const Call& call) {
  // The raw text goes to the evaluator, since an expression may have blanks anywhere and splitting
  // it into words would serve no purpose.
  const Evaluation result = evaluate(call.text);
  switch (result.outcome) {
    case Evaluation::Outcome::value:
      return lines(format_value(result.value, call.session.radix) + "\n");
    case Evaluation::Outcome::division_by_zero:
      return error("division by zero");
    case Evaluation::Outcome::syntax_error:
      break;
  }
  return syntax_error();
}

Answer do_md(const Call& call) {
  const std::uint64_t address = call.numbers[0];
  const std::uint64_t count = call.numbers.size() > 1 ? call.numbers[1] : default_dump;
  // Checked before the buffer is allocated, so no request can make it larger than the memory
  // itself.
  if (count == 0 || count > TargetMemory::size) {
    return count_error();
  }
  if (!TargetMemory::holds(address, count)) {
    return range_error();
  }
  std::vector<std::uint8_t> bytes(count);
  {
    // The lock covers only the copy. The dump is formatted and sent later from these bytes, so it
    // shows a single moment and a slow client holds up nobody.
    const std::lock_guard<std::mutex> lock(call.state.memory_lock);
    for (std::uint64_t i = 0; i < count; ++i) {
      bytes[i] = call.state.memory.read(address + i);
    }
  }
  Answer answer;
  answer.dump.emplace(address, std::move(bytes), call.session.radix);
  return answer;
}

Answer do_mw(const Call& call) {
  const Numbers& args = call.numbers;
  const std::uint64_t address = args[0];
  // The first number is the address and the rest are values; the table asks for at least two
  // words, so there is at least one value.
  if (!TargetMemory::holds(address, args.size() - 1)) {
    return range_error();
  }
  // Every value is checked before any is written: "mw 16 1 2 300" fails on 300 and leaves the
  // memory unchanged.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] > 0xff) {
      return byte_error(args[i], call.session.radix);
    }
  }
  const std::lock_guard<std::mutex> lock(call.state.memory_lock);
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Value i goes to address + i - 1, so the first value, at index 1, lands on the address
    // itself.
    call.state.memory.write(address + i - 1, static_cast<std::uint8_t>(args[i]));
  }
  return lines("");
}

Answer do_fill(const Call& call) {
  const Numbers& args = call.numbers;
  // As in do_mw, all three numbers are checked before the lock is taken, so a refused fill changes
  // nothing.
  if (args[1] == 0 || args[1] > TargetMemory::size) {
    return count_error();
  }
  if (!TargetMemory::holds(args[0], args[1])) {
    return range_error();
  }
  if (args[2] > 0xff) {
    return byte_error(args[2], call.session.radix);
  }
  const std::lock_guard<std::mutex> lock(call.state.memory_lock);
  call.state.memory.fill(args[0], args[1], static_cast<std::uint8_t>(args[2]));
  return lines("");
}

Answer do_info(const Call& call) {
  const ServerState& state = call.state;
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - state.started);
  // The command count already includes this very command, as run_command adds it before
  // dispatching. The counters are read one by one, so they need not belong to the same instant.
  return lines("cmdcon-server " CMDCON_VERSION "\nuptime " + std::to_string(uptime.count()) +
               " s\nclients " + std::to_string(state.clients.load()) + "\ncommands " +
               std::to_string(state.commands_served.load()) + "\n");
}

Answer do_terminate(const Call&) {
  // Written out with its "Ok" because lines() has no way to set the flag that stops the server.
  return {"cmdcon-server stopping\nOk", true};
}

struct Command {
  std::string_view name;
  // Handlers rely on this: do_fill reads args[2] unchecked because its row demands three words.
  // Lowering it means adding a check to the handler.
  std::size_t least;  // the fewest and most words after the name
  std::size_t most;
  bool takes_numbers;  // else it reads its text itself
  Answer (*run)(const Call&);
  std::string_view synopsis;  // for help, with the line that says what it does
  std::string_view purpose;
};

// No upper bound: a word count cannot exceed SIZE_MAX.
constexpr std::size_t any = SIZE_MAX;

constexpr Command commands[] = {
    {"help", 0, 0, true, do_help, "help", "this list"},
    {"radix", 0, 1, true, do_radix, "radix [2|8|10|16]",
     "show or set the radix of reported values (default 16)"},
    {"eval", 1, any, false, do_eval, "eval EXPR", "the value of an integer expression (below)"},
    {"md", 1, 2, true, do_md, "md ADDR [COUNT]",
     "display COUNT bytes of memory (default 64, at most 65536)"},
    {"mw", 2, any, true, do_mw, "mw ADDR VALUE...", "write bytes into memory"},
    {"fill", 3, 3, true, do_fill, "fill ADDR COUNT VALUE", "fill COUNT bytes of memory with VALUE"},
    {"info", 0, 0, true, do_info, "info", "version, uptime, clients connected, commands served"},
    {"terminate", 0, 0, true, do_terminate, "terminate", "stop the server"},
};

Answer do_help(const Call&) {
  std::string text;
  for (const Command& c : commands) {
    text.append(c.synopsis);
    // Each synopsis must be no longer than help_column, or the unsigned subtraction wraps to a
    // huge count. The longest, fill's, has 21 characters and gets 3 spaces.
    text.append(help_column - c.synopsis.size(), ' ');
    text.append(c.purpose).append("\n");
  }
  return lines(text +
               "expressions: + - * / % & | ^ ~, shl or <<, shr or >>, and parentheses nested\n"
               "  at most " +
               std::to_string(max_nesting) +
               " deep, on unsigned 64-bit values that wrap\n"
               "numbers: decimal 42, C hex 0x2a, assembler hex 2ah, binary 0b101010, octal 0o52;\n"
               "  memory is 64 KiB\n");
}

Answer dispatch(std::string_view command, Session& session, ServerState& state) {
  const Words words = split_words(command);
  if (words.empty()) {
    return lines("");  // nothing asked, nothing to report
  }
  const std::size_t argc = words.size() - 1;
  for (const Command& c : commands) {
    // A known name with the wrong number of words matches no row, and so ends as a syntax error
    // like an unknown name.
    if (!is_word(words[0], c.name) || argc < c.least || argc > c.most) {
      continue;
    }
    // A command that reads its own text gets an empty list rather than nothing, which would count
    // as a failed parse.
    const std::optional<Numbers> args = c.takes_numbers ? numbers(words, 1) : Numbers{};
    if (!args) {
      break;
    }
    // Cutting by the length of the first word works only because run_command has trimmed the
    // front, so the word starts at 0: "eval 1 + 2" leaves " 1 + 2".
    return c.run({command.substr(words[0].size()), *args, session, state});
  }
  return syntax_error();
}

}  // namespace

Answer syntax_error() {
  return {"Syntax error"};
}

Answer too_long() {
  return error("command too long");
}

std::string whole_text(Answer answer) {
  if (answer.dump) {
    // Each call adds to the text, and the loop ends when produce reports that nothing is left.
    while (answer.dump->produce(answer.text, SIZE_MAX)) {
    }
  }
  return std::move(answer.text);
}

Answer run_command(std::string_view command, Session& session, ServerState& state) {
  // Counted before any check, so blank and malformed commands count too. One that is too long
  // never gets here; the connection counts it.
  ++state.commands_served;
  command = trim(command);
  if (!printable(command)) {
    return syntax_error();
  }
  return dispatch(command, session, state);
}
