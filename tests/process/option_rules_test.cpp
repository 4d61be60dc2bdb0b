// The option table's rules, tried row by row from the table itself: a rule added to a row is
// tested without a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/process/command_line.h"
#include "client/process/option_table.h"
#include "client/process/run_rules.h"

namespace {

// A value each kind of value takes, by the name --help gives it.
const std::map<std::string_view, std::string> samples = {
    {"S", "1"},
    {"CMD", "x"},
    {"none|lf|crlf|cr|TEXT", "lf"},
    {"TEXT", "x"},
    {"REGEX", "x"},
    {"REGEX=TEXT", "x=y"},
    {"FILE", "f"},
    {"NAME", "n"},
    {"SHAPE=REGEX", "line=x"},
    {"FIELD=REGEX", "1=x"},
    {"NAME[,NAME]...", "p"},
    {"N", "1"},
    {"K/N", "1/1"},
    {"DIR", "d"},
    {"KEY", "^]"},
    {"KEYS", "?"},
};

// The arguments that give `option`, with a value of its kind.
std::vector<std::string> giving(const Option& option) {
  const std::string shown =
      option.name.empty() ? std::string("-") + option.letter : "--" + std::string(option.name);
  if (!option.takes_value()) {
    return {shown};
  }
  return {shown + "=" + samples.at(option.value)};
}

std::vector<std::string> giving(std::string_view rule_name) {
  return giving(*option_of_rule(rule_name));
}

CommandLine parse(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& profiles = {}) {
  std::vector<const char*> argv{"cmdcon"};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  const ProfileFinder find = [&](std::string_view item) {
    const auto found = profiles.find(std::string(item));
    return found == profiles.end() ? FoundProfile{"", "", "none such"}
                                   : FoundProfile{found->first + ".p", found->second, ""};
  };
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), find);
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The arguments that give what `need` names, and all it needs in turn.
std::vector<std::string> meeting(std::string_view need) {
  if (need == needs_lines) {
    return {"--end-line=x"};
  }
  const Option& option = *option_of_rule(need);
  std::vector<std::string> args = giving(option);
  for (const std::string_view further : option.rules.needs) {
    if (!further.empty()) {
      add(args, meeting(further));
    }
  }
  return args;
}

TEST(OptionRules, EveryValueKindHasASample) {
  for (const Option& option : option_table()) {
    if (option.takes_value()) {
      EXPECT_EQ(samples.count(option.value), 1u) << option.value;
    }
  }
}

// Each need is refused without it, its earlier needs given, and met with it.
TEST(OptionRules, EveryNeedIsRefusedWithoutItsPartner) {
  int needs = 0;
  for (const Option& option : option_table()) {
    std::vector<std::string> args = giving(option);
    for (const std::string_view need : option.rules.needs) {
      if (need.empty()) {
        continue;
      }
      ++needs;
      const CommandLine line = parse(args);
      EXPECT_EQ(line.outcome, CommandLineOutcome::refused) << args[0];
      EXPECT_EQ(line.refusal, "option '" + option_shown(option) + "' needs " + partner_shown(need));
      add(args, meeting(need));
    }
    if (args.size() > 1) {
      const CommandLine line = parse(args);
      EXPECT_NE(line.outcome, CommandLineOutcome::refused) << args[0] << ": " << line.refusal;
    }
  }
  EXPECT_GT(needs, 10);
}

TEST(OptionRules, EveryExclusionIsRefused) {
  for (const Option& option : option_table()) {
    if (!option.rules.excludes.empty()) {
      std::vector<std::string> args = giving(option);
      add(args, giving(option.rules.excludes));
      EXPECT_EQ(parse(args).refusal, "options '" + option_shown(option) + "' and '" +
                                         option_shown(*option_of_rule(option.rules.excludes)) +
                                         "' exclude each other");
    }
    if (!option.rules.not_with.empty()) {
      std::vector<std::string> args = giving(option);
      add(args, giving(option.rules.not_with));
      for (const std::string_view need : option.rules.needs) {
        if (!need.empty()) {
          add(args, meeting(need));
        }
      }
      EXPECT_EQ(parse(args).refusal, "option '" + option_shown(option) + "' cannot be used with " +
                                         partner_shown(option.rules.not_with));
    }
  }
}

// A profile holds only what says how a protocol frames and answers; anything else is refused
// where it stands, by file and line.
TEST(OptionRules, AProfileHoldsOnlyTheProtocolsOptions) {
  for (const Option& option : option_table()) {
    if (option.name.empty()) {
      continue;
    }
    std::string text = "# a profile\n" + std::string(option.name);
    if (option.takes_value()) {
      text += " " + samples.at(option.value);
    }
    const CommandLine line = parse({"--profile=p", "81"}, {{"p", text + "\n"}});
    if (option.rules.profile == ProfilePlace::protocol) {
      EXPECT_NE(line.outcome, CommandLineOutcome::profile_refused) << line.refusal;
    } else {
      EXPECT_EQ(line.outcome, CommandLineOutcome::profile_refused) << option.name;
      EXPECT_EQ(line.refusal.rfind(
                    "p.p:2: a profile cannot hold '--" + std::string(option.name) + "'", 0),
                0u)
          << line.refusal;
    }
  }
}

// Given alone, with what it needs, an option frames the answers exactly when its row says so.
TEST(OptionRules, FramingComesFromTheRows) {
  for (const Option& option : option_table()) {
    if (option.rules.profile == ProfilePlace::reading || option.rules.needs[0] == needs_lines) {
      continue;
    }
    std::vector<std::string> args =
        meeting(option.name.empty() ? std::string("-") + option.letter : std::string(option.name));
    if (std::find(args.begin(), args.end(), "--hosts=f") == args.end()) {
      args.push_back("81");
    }
    const CommandLine line = parse(args);
    ASSERT_EQ(line.outcome, CommandLineOutcome::run) << args[0] << ": " << line.refusal;
    EXPECT_EQ(framed(line.options), option.rules.frames) << args[0];
  }
  // The option that undoes another takes its framing away with it.
  EXPECT_FALSE(framed(parse({"--greeting", "--no-greeting", "81"}).options));
}

}  // namespace
