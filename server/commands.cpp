// The command words and their answers. No answer text holds "Ok" anywhere but at its end,
// which is what tells the client that the answer is complete.
#include "server/commands.h"

#include <optional>
#include <vector>

#include "server/expression.h"
#include "server/number.h"

namespace {

using Words = std::vector<std::string_view>;

constexpr std::uint64_t default_dump = 64;
constexpr std::uint64_t bytes_per_line = 16;

const char* const help_text =
    "help                    this list\n"
    "radix [2|8|10|16]       show or set the radix of reported values (default 16)\n"
    "eval EXPR               integer expression: + - * / % & | ^ ~ << >> and parentheses\n"
    "md ADDR [COUNT]         display COUNT bytes of memory (default 64, at most 65536)\n"
    "mw ADDR VALUE...        write bytes into memory\n"
    "fill ADDR COUNT VALUE   fill COUNT bytes of memory with VALUE\n"
    "info                    version, uptime, clients connected, commands served\n"
    "terminate               stop the server\n"
    "numbers: decimal 42, C hex 0x2a, assembler hex 2ah; memory is 64 KiB\n";

Answer lines(std::string text) {
  return {std::move(text) + "Ok"};
}

Answer error(const std::string& reason) {
  return lines("Error: " + reason + "\n");
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool printable(std::string_view text) {
  for (const char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) {
      return false;
    }
  }
  return true;
}

Words split_words(std::string_view text) {
  Words words;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      break;
    }
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(" \t"), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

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
std::optional<std::vector<std::uint64_t>> numbers(const Words& words, std::size_t first) {
  std::vector<std::uint64_t> values;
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

Answer byte_error(std::uint64_t value, Radix radix) {
  return error("value " + format_value(value, radix) + " does not fit in a byte");
}

Answer do_radix(const std::vector<std::uint64_t>& args, Session& session) {
  if (args.size() == 1) {
    const auto radix = radix_of(args[0]);
    if (!radix) {
      return error("radix must be 2, 8, 10 or 16");
    }
    session.radix = *radix;
  }
  return lines("radix " + std::to_string(static_cast<int>(session.radix)) + "\n");
}

Answer do_eval(std::string_view expression, Radix radix) {
  const Evaluation result = evaluate(expression);
  switch (result.outcome) {
    case Evaluation::Outcome::value:
      return lines(format_value(result.value, radix) + "\n");
    case Evaluation::Outcome::division_by_zero:
      return error("division by zero");
    case Evaluation::Outcome::syntax_error:
      break;
  }
  return syntax_error();
}

Answer do_md(const std::vector<std::uint64_t>& args, Radix radix, const TargetMemory& memory) {
  const std::uint64_t address = args[0];
  const std::uint64_t count = args.size() > 1 ? args[1] : default_dump;
  if (count == 0 || count > TargetMemory::size) {
    return error("count must be 1 to 65536");
  }
  if (!TargetMemory::holds(address, count)) {
    return range_error();
  }
  std::string text;
  for (std::uint64_t line = address; line < address + count; line += bytes_per_line) {
    text += format_padded(line, radix, 16) + ":";
    for (std::uint64_t a = line; a < std::min(line + bytes_per_line, address + count); ++a) {
      text += " " + format_padded(memory.read(a), radix, 8);
    }
    text += "\n";
  }
  return lines(std::move(text));
}

Answer do_mw(const std::vector<std::uint64_t>& args, Radix radix, TargetMemory& memory) {
  const std::uint64_t address = args[0];
  if (!TargetMemory::holds(address, args.size() - 1)) {
    return range_error();
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] > 0xff) {
      return byte_error(args[i], radix);
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    memory.write(address + i - 1, static_cast<std::uint8_t>(args[i]));
  }
  return lines("");
}

Answer do_fill(const std::vector<std::uint64_t>& args, Radix radix, TargetMemory& memory) {
  if (!TargetMemory::holds(args[0], args[1])) {
    return range_error();
  }
  if (args[2] > 0xff) {
    return byte_error(args[2], radix);
  }
  memory.fill(args[0], args[1], static_cast<std::uint8_t>(args[2]));
  return lines("");
}

Answer do_info(const ServerState& state) {
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - state.started);
  return lines("cmdcon-server 1.0.0\nuptime " + std::to_string(uptime.count()) + " s\nclients " +
               std::to_string(state.clients) + "\ncommands " +
               std::to_string(state.commands_served) + "\n");
}

Answer dispatch(std::string_view command, Session& session, ServerState& state) {
  const Words words = split_words(command);
  if (words.empty()) {
    return lines("");  // nothing asked, nothing to report
  }
  const std::string_view word = words[0];
  const std::size_t argc = words.size() - 1;
  if (is_word(word, "eval") && argc > 0) {
    return do_eval(command.substr(command.find_first_of(" \t")), session.radix);
  }
  const auto args = numbers(words, 1);
  if (!args) {
    return syntax_error();
  }
  if (is_word(word, "help") && argc == 0) {
    return lines(help_text);
  }
  if (is_word(word, "radix") && argc <= 1) {
    return do_radix(*args, session);
  }
  if (is_word(word, "md") && (argc == 1 || argc == 2)) {
    return do_md(*args, session.radix, state.memory);
  }
  if (is_word(word, "mw") && argc >= 2) {
    return do_mw(*args, session.radix, state.memory);
  }
  if (is_word(word, "fill") && argc == 3) {
    return do_fill(*args, session.radix, state.memory);
  }
  if (is_word(word, "info") && argc == 0) {
    return do_info(state);
  }
  if (is_word(word, "terminate") && argc == 0) {
    return {"cmdcon-server stopping\nOk", true};
  }
  return syntax_error();
}

}  // namespace

Answer syntax_error() {
  return {"Syntax error"};
}

Answer run_command(std::string_view command, Session& session, ServerState& state) {
  ++state.commands_served;
  command = trim(command);
  if (!printable(command)) {
    return syntax_error();
  }
  return dispatch(command, session, state);
}
