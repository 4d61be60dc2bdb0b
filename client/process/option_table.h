// Every option of the client, in one table: its names, its value and help, how its value is
// stored, and its rules: what it needs and excludes, whether it frames the answers, whether a
// profile may hold it. The reader, the combination rules, profiles, framing and --help all come
// from it, so an option is one row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct CommandLine;
struct ClientOptions;

// Whether a profile may hold an option.
enum class ProfilePlace : unsigned char {
  // The user's own: what to send, which secret or file to read, where to write, whom to trust.
  user,
  // Says how a protocol frames and answers, or what it expects of a run: a profile may hold it.
  protocol,
  // Chooses what the reading does (--help, --profile): never in a profile.
  reading,
};

// What an option asks of the others. The options named here are named by their long names, or
// "-L" for one with only a letter; a need may also be one of the command line's conditions
// (`needs_lines`).
struct OptionRules {
  ProfilePlace profile = ProfilePlace::user;
  bool frames = false;             // given, the answers' ends are judged at each byte
  std::string_view needs[2] = {};  // refused without each, in order
  std::string_view excludes = {};  // the two exclude each other
  std::string_view not_with = {};  // refused where this one is given
  std::string_view implies = {};   // given, this one (which takes no value) is given too
  std::string_view undoes = {};    // given, this one counts as not given

  constexpr OptionRules in_profiles() const {
    OptionRules rules = *this;
    rules.profile = ProfilePlace::protocol;
    return rules;
  }
  constexpr OptionRules framing() const {
    OptionRules rules = *this;
    rules.frames = true;
    return rules;
  }
  constexpr OptionRules needing(std::string_view first, std::string_view second = {}) const {
    OptionRules rules = *this;
    rules.needs[0] = first;
    rules.needs[1] = second;
    return rules;
  }
  constexpr OptionRules excluding(std::string_view other) const {
    return with(&OptionRules::excludes, other);
  }
  constexpr OptionRules not_beside(std::string_view other) const {
    return with(&OptionRules::not_with, other);
  }
  constexpr OptionRules implying(std::string_view other) const {
    return with(&OptionRules::implies, other);
  }
  constexpr OptionRules undoing(std::string_view other) const {
    return with(&OptionRules::undoes, other);
  }

 private:
  constexpr OptionRules with(std::string_view OptionRules::*field, std::string_view name) const {
    OptionRules rules = *this;
    rules.*field = name;
    return rules;
  }
};

// The need of an option that counts, or frames by, lines: some answers are judged line by line.
inline constexpr std::string_view needs_lines = "lines";

// One option: how it is named, what it takes and says in --help, what it does, and its rules.
struct Option {
  char letter;             // '\0' for none
  std::string_view name;   // empty for none
  std::string_view value;  // what --help calls its value; empty when it takes none
  std::string_view help;   // empty: it shares the row before it, as -6 does -4's
  // Stores the value into the command line; false when it is bad.
  bool (*apply)(CommandLine& line, std::string_view value);
  std::string_view value_rule = {};  // what a value must be, for the refusal of a bad one
  OptionRules rules = {};
  // For an option given again to add to a list: the list given on the command line takes the
  // place of a profile's, as every other option does, so that the user's rules are not judged
  // after the profile's own catch-all. Null for the others.
  void (*keep_given)(ClientOptions& profiled, const ClientOptions& given) = nullptr;

  bool takes_value() const { return !value.empty(); }
};

struct OptionTable {
  const Option* first;
  std::size_t size;
  const Option* begin() const { return first; }
  const Option* end() const { return first + size; }
};

OptionTable option_table();

// The option of a long name, of a letter, or named as the rules name them; nullptr for none.
const Option* option_named(std::string_view name);
const Option* option_lettered(char letter);
const Option* option_of_rule(std::string_view name);

// Its place in the table.
std::size_t option_index(const Option& option);

// "--timeout", or "-4" for an option with only a letter: as a refusal names the option at fault.
std::string option_shown(const Option& option);
// "-c", "--tls": as a refusal names what the option at fault needs or meets. A condition is
// said in words.
std::string partner_shown(std::string_view rule_name);
