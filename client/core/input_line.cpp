// The rules of the command line typed at the prompt.
#include "client/core/input_line.h"

// Cuts a typed line into a command and a redirect target, and sorts commands by exact comparison,
// all on views into the caller's text.
SplitLine split_redirect(std::string_view line) {
  const auto sign = line.find('>');
  if (sign == std::string_view::npos) {
    return {line, false, {}};
  }
  auto command = line.substr(0, sign);
  const auto last_kept = command.find_last_not_of(' ');
  // With nothing but spaces before the sign, the command is empty: "  > f" gives "" and "f".
  command = command.substr(0, last_kept == std::string_view::npos ? 0 : last_kept + 1);

  auto target = line.substr(sign + 1);
  const auto first_kept = target.find_first_not_of(' ');
  target.remove_prefix(first_kept == std::string_view::npos ? target.size() : first_kept);
  return {command, true, target};
}

// "quit > f" still quits, but "quit " without a ">" keeps its space and is sent.
LineKind classify_command(std::string_view command) {
  if (command == "quit") {
    return LineKind::quit;
  }
  if (command == "terminate") {
    return LineKind::terminate;
  }
  return command.empty() ? LineKind::empty : LineKind::send;
}

bool is_console_target(std::string_view target) {
  return target == "stdout";
}

void append_for_device(std::string_view line, std::string_view held, std::string& out) {
  if (line.substr(0, held.size()) == held) {
    out.append(line.substr(held.size()));
    return;
  }
  out.push_back(line_kill);
  out.append(line);
}
