// Reading a profile's lines as options, by the table's word on which a profile may hold.
#include "client/process/profile_options.h"

#include <algorithm>
#include <memory>
#include <string>

#include "client/process/option_reader.h"
#include "client/process/shown_text.h"
#include "net/byte_class.h"

namespace {

// True when `name` may be a mistyped option's name, worth showing in the refusal: letters,
// digits and "-", and not long.
bool looks_like_an_option(std::string_view name) {
  constexpr std::size_t longest_shown = 40;
  return !name.empty() && name.size() <= longest_shown &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_letter(c) || is_decimal_digit(c) || c == '-'; });
}

// Why a profile cannot hold the line `option`; empty when it can.
std::string refusal_of(const ProfileLine& option) {
  if (!looks_like_an_option(option.name)) {
    // A file that is no profile at all: what it holds is not shown, only where.
    return "not an option's name";
  }
  if (!is_ascii_letter(option.name[0])) {
    return "not an option's name: " + quoted(option.name);
  }
  const Option* known = option_named(option.name);
  if (known == nullptr) {
    return "unknown option " + quoted("--" + std::string(option.name));
  }
  switch (known->rules.profile) {
    case ProfilePlace::reading:
      return "a profile cannot hold '--" + std::string(option.name) + "'";
    case ProfilePlace::user:
      return "a profile cannot hold '--" + std::string(option.name) +
             "': a profile says how a protocol frames its answers, not what to send, which "
             "secret to read or where to write";
    case ProfilePlace::protocol:
      break;
  }
  return {};
}

// One line of a profile, read as the command line reads "--NAME=VALUE" or "--NAME"; false, with
// the refusal naming the file and line, when it is refused.
bool apply_profile_line(CommandLine& line, const std::string& origin, const ProfileLine& option) {
  line.refusal = refusal_of(option);
  if (line.refusal.empty()) {
    std::string argument = "--" + std::string(option.name);
    if (option.has_value) {
      argument.append("=").append(option.value);
    }
    // The options keep views of their values, which must live as long as the command line.
    const auto& held = line.held_texts.emplace_back(std::make_shared<const std::string>(argument));
    const char* const argv[] = {"cmdcon", held->c_str()};
    int at = 1;
    if (OptionReader(line, 2, argv).read(at)) {
      return true;
    }
  }
  line.outcome = CommandLineOutcome::profile_refused;
  line.refusal = origin + ":" + std::to_string(option.number) + ": " + line.refusal;
  return false;
}

}  // namespace

bool apply_profiles(CommandLine& line, std::string_view value, const ProfileFinder& find) {
  for (const std::string_view item : profile_items(value)) {
    const FoundProfile found = find ? find(item) : FoundProfile{"", "", "no profiles here"};
    if (!found.failure.empty()) {
      line.outcome = CommandLineOutcome::refused;
      line.refusal = "bad value '" + std::string(item) + "' for option '--profile': " +
                     (item.empty() ? "a profile's name or a file's path" : found.failure);
      return false;
    }
    const auto& text =
        line.held_texts.emplace_back(std::make_shared<const std::string>(found.text));
    for (const ProfileLine& option : read_profile_text(*text).lines) {
      if (!apply_profile_line(line, found.origin, option)) {
        return false;
      }
    }
  }
  line.options.profiled = true;
  return true;
}

void keep_lists_of_the_command_line(ClientOptions& profiled, const ClientOptions& given) {
  for (const Option& option : option_table()) {
    if (option.keep_given != nullptr) {
      option.keep_given(profiled, given);
    }
  }
}
