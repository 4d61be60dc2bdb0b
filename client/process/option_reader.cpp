// Reading options by the table.
#include "client/process/option_reader.h"

#include <utility>

#include "client/process/shown_text.h"
#include "net/byte_class.h"

// Turns option arguments into settings on a CommandLine. is_option judges the shape alone: "-4"
// passes, "-5" and a lone "-" do not; read relies on that, as it looks at the second character
// unchecked. From there read_long or read_letters finds the table's row, and apply runs its binder
// and marks it as given. Reading stops at the first false, which is a refusal or an option such as
// --help that ends it.
bool is_option(std::string_view argument) {
  const auto family_letter = [](char c) { return c == '4' || c == '6'; };
  return (argument.size() >= 2 && argument[0] == '-' &&
          (is_ascii_letter(argument[1]) || family_letter(argument[1]))) ||
         (argument.size() >= 3 && argument.substr(0, 2) == "--" && is_ascii_letter(argument[2]));
}

bool OptionReader::read(int& at) {
  const std::string_view argument = argv_[at];
  return argument[1] == '-' ? read_long(argument.substr(2), at) : read_letters(argument, at);
}

bool OptionReader::read_long(std::string_view text, int& at) {
  const auto equals = text.find('=');
  const std::string shown = "--" + std::string(text.substr(0, equals));
  const Option* option = option_named(text.substr(0, equals));
  if (option == nullptr) {
    return refuse("unknown option " + quoted(shown));
  }
  if (!option->takes_value()) {
    return equals == std::string_view::npos ? apply(*option, {}, shown)
                                            : refuse("option '" + shown + "' takes no value");
  }
  // An "=" with nothing after it gives an empty value, which the binder judges; the next argument
  // is not taken.
  if (equals != std::string_view::npos) {
    return apply(*option, text.substr(equals + 1), shown);
  }
  return apply_next(*option, shown, at);
}

bool OptionReader::read_letters(std::string_view argument, int& at) {
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const std::string shown = std::string("-") + argument[i];
    const Option* option = option_lettered(argument[i]);
    if (option == nullptr) {
      return refuse("unknown option " + quoted(shown));
    }
    // A letter that takes a value ends the cluster: -qt5 is -q and then -t with "5", while -tq
    // gives -t the value "q".
    if (option->takes_value()) {
      return i + 1 < argument.size() ? apply(*option, argument.substr(i + 1), shown)
                                     : apply_next(*option, shown, at);
    }
    if (!apply(*option, {}, shown)) {
      return false;
    }
  }
  return true;
}

bool OptionReader::apply_next(const Option& option, const std::string& shown, int& at) {
  if (at + 1 >= argc_) {
    return refuse("option '" + shown + "' needs a value");
  }
  // Moving `at` keeps the value from being read as an option, even when it begins with "-".
  return apply(option, argv_[++at], shown);
}

bool OptionReader::apply(const Option& option, std::string_view value, const std::string& shown) {
  if (!option.apply(line_, value)) {
    std::string rule(option.value_rule);
    if (!line_.value_refusal.empty()) {
      rule.append(": ").append(line_.value_refusal);
    }
    return refuse("bad value " + quoted(value) + " for option '" + shown + "': " + rule);
  }
  mark_given(option);
  return line_.outcome == CommandLineOutcome::run;
}

// What an option's rules make of its being given: the option it implies is given too, and the
// one it undoes is not.
void OptionReader::mark_given(const Option& option) {
  line_.given.set(option_index(option));
  // The implied binder gets an empty value, so it must belong to a flag; the implied option's own
  // rules are not followed.
  if (const Option* implied = option_of_rule(option.rules.implies)) {
    implied->apply(line_, {});
    line_.given.set(option_index(*implied));
  }
  // Only the mark is cleared here. The field is the binder's work: --no-greeting sets greeting to
  // false itself.
  if (const Option* undone = option_of_rule(option.rules.undoes)) {
    line_.given.reset(option_index(*undone));
  }
}

bool OptionReader::refuse(std::string why) {
  line_.outcome = CommandLineOutcome::refused;
  line_.refusal = std::move(why);
  return false;
}
