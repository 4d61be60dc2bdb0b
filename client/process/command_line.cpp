// The rules of the command line: what the options given make of each other, and the positional
// arguments.
#include "client/process/command_line.h"

#include <algorithm>

#include "client/process/option_reader.h"
#include "client/process/option_table.h"
#include "client/process/profile_options.h"
#include "net/byte_class.h"

namespace {

// A marker that holds a zero byte could never be seen where text ends at one.
const char* zero_in_a_marker(const CommandLine& line) {
  const auto holds_zero = [](const std::optional<std::string>& marker) {
    return marker && marker->find('\0') != std::string::npos;
  };
  // Can be judged only once all options are read, since --binary may come after --end or --error.
  if (line.options.binary) {
    return nullptr;
  }
  return holds_zero(line.options.end_marker)     ? "--end"
         : holds_zero(line.options.error_marker) ? "--error"
                                                 : nullptr;
}

// True when some answers are judged line by line, where a count line or a dot block can be
// found.
bool judged_by_lines(const ClientOptions& o) {
  return o.end_line || o.error_line ||
         std::any_of(o.shapes.begin(), o.shapes.end(), [](const auto& rule) {
           return rule.first == Shape::tagged || rule.first == Shape::block;
         });
}

bool given(const CommandLine& line, std::string_view rule_name) {
  const Option* option = option_of_rule(rule_name);
  return option != nullptr && line.given.test(option_index(*option));
}

bool need_met(const CommandLine& line, std::string_view need) {
  return need.empty() || (need == needs_lines ? judged_by_lines(line.options) : given(line, need));
}

// The refusal of the first option given, in the table's order, that breaks one of its rules;
// empty when none does.
std::string broken_rule(const CommandLine& line) {
  for (const Option& option : option_table()) {
    if (!line.given.test(option_index(option))) {
      continue;
    }
    const OptionRules& rules = option.rules;
    for (const std::string_view need : rules.needs) {
      if (!need_met(line, need)) {
        return "option '" + option_shown(option) + "' needs " + partner_shown(need);
      }
    }
    if (!rules.excludes.empty() && given(line, rules.excludes)) {
      return "options '" + option_shown(option) + "' and '" +
             option_shown(*option_of_rule(rules.excludes)) + "' exclude each other";
    }
    if (!rules.not_with.empty() && given(line, rules.not_with)) {
      return "option '" + option_shown(option) + "' cannot be used with " +
             partner_shown(rules.not_with);
    }
  }
  const auto& shapes = line.options.shapes;
  if (!given(line, "timeout") && std::any_of(shapes.begin(), shapes.end(), [](const auto& rule) {
        return rule.first == Shape::stream;
      })) {
    return "option '--shape' with 'stream' needs -t";
  }
  if (given(line, "hosts") && line.positional_given) {
    return "option '--hosts' takes the place of HOST and PORT";
  }
  return {};
}

// Options that make sense only with another: false, with the line refused, when one lacks it.
bool check_combinations(CommandLine& line) {
  if (const char* option = zero_in_a_marker(line)) {
    line.outcome = CommandLineOutcome::refused;
    line.refusal =
        "bad value '" +
        std::string(option == std::string_view("--end") ? line.end_text : line.error_text) +
        "' for option '" + option + "': " + std::string(option_named(option + 2)->value_rule);
    return false;
  }
  line.refusal = broken_rule(line);
  if (line.refusal.empty()) {
    return true;
  }
  line.outcome = CommandLineOutcome::refused;
  return false;
}

// The values that the options given decide together.
void settle_values(CommandLine& line) {
  ClientOptions& o = line.options;
  if (o.telnet && !given(line, "eol")) {
    o.line_end = "\r\n";  // telnet's own line end
  }
  o.framed = std::any_of(option_table().begin(), option_table().end(), [&](const Option& option) {
    return option.rules.frames && line.given.test(option_index(option));
  });
}

void classify_positional(CommandLine& line, const std::vector<std::string_view>& positional) {
  if (positional.empty()) {
    line.outcome = CommandLineOutcome::usage;
    return;
  }
  std::optional<std::string_view> port_text;
  // Digits alone make a port and anything else a host, so "localhost 80" and "80 localhost" mean
  // the same. Both branches are optionals of one type, which lets the chosen one be assigned to.
  // Without a host, the field keeps what it held.
  for (std::size_t i = 0; i < 2 && i < positional.size(); ++i) {
    (all_decimal_digits(positional[i]) ? port_text : line.options.host) = positional[i];
  }
  // Nothing comes out both when no argument was a number and when the number is above INT32_MAX;
  // either way the outcome is no_port.
  const std::optional<int> port = port_text ? port_number(*port_text) : std::nullopt;
  if (!port) {
    line.outcome = CommandLineOutcome::no_port;
    return;
  }
  line.options.port = *port;
}

// Reads the options of `argv` into `line`, and gives its positional arguments; stops at a
// refusal or at an option that ends the reading.
std::vector<std::string_view> read_arguments(CommandLine& line, int argc, const char* const* argv) {
  OptionReader reader(line, argc, argv);
  std::vector<std::string_view> positional;
  bool options_ended = false;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && is_option(argument)) {
      if (!reader.read(at)) {
        break;
      }
    } else {
      positional.push_back(argument);
    }
  }
  return positional;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const ProfileFinder& find) {
  CommandLine line;
  std::vector<std::string_view> positional = read_arguments(line, argc, argv);
  if (line.outcome != CommandLineOutcome::run) {
    return line;
  }
  if (!line.profile_value.empty()) {
    // The profiles' options come first, and the command line's are read again over them.
    CommandLine profiled;
    if (!apply_profiles(profiled, line.profile_value, find)) {
      return profiled;
    }
    positional = read_arguments(profiled, argc, argv);
    keep_lists_of_the_command_line(profiled.options, line.options);
    line = std::move(profiled);
  }
  line.positional_given = !positional.empty();
  if (!check_combinations(line)) {
    return line;
  }
  settle_values(line);
  if (!line.options.hosts) {
    classify_positional(line, positional);
  }
  return line;
}
