#include "client/process/profile_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each option line as "NUMBER NAME[=VALUE]".
std::vector<std::string> options_of(const ProfileText& profile) {
  std::vector<std::string> shown;
  for (const ProfileLine& line : profile.lines) {
    std::string one = std::to_string(line.number) + " " + std::string(line.name);
    if (line.has_value) {
      one.append("=").append(line.value);
    }
    shown.push_back(one);
  }
  return shown;
}

TEST(ProfileText, ReadsOneOptionALineWithItsValueExactly) {
  const struct {
    std::string text;
    std::string description;
    std::vector<std::string> options;
  } cases[] = {
      {"# SMTP: mail\neol crlf\n\n# why\n  greeting\nend-line ^\\d{3}( |$)\n",
       "SMTP: mail",
       {"2 eol=crlf", "5 greeting", "6 end-line=^\\d{3}( |$)"}},
      // Saved on Windows; the last line without its line feed; blanks after the name are one
      // separator, and those after the value, which no one sees, are no part of it.
      {"#x\r\nprompt\t ^> $ \r\nbinary\neol lf \t\n",
       "x",
       {"2 prompt=^> $", "3 binary", "4 eol=lf"}},
      // A description is the first line's comment only.
      {"eol lf\n# not a description\n", "", {"1 eol=lf"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const ProfileText profile = read_profile_text(c.text);
    EXPECT_EQ(profile.description, c.description) << c.text;
    EXPECT_EQ(options_of(profile), c.options) << c.text;
  }
}

TEST(ProfileText, TellsNamesFromPathsAndPartsTheList) {
  for (const char* name : {"smtp", "vty-2", "my_router.v2"}) {
    EXPECT_TRUE(is_profile_name(name)) << name;
  }
  for (const char* name : {"", ".", "..", ".hidden", "a b", "a:b", "smtp~"}) {
    EXPECT_FALSE(is_profile_name(name)) << name;
  }
  EXPECT_TRUE(names_a_path("./smtp", '\0'));
  EXPECT_FALSE(names_a_path("a\\b", '\0'));
  EXPECT_TRUE(names_a_path("a\\b", '\\'));
  EXPECT_EQ(profile_items("a,b,,c"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(profile_items("a"), (std::vector<std::string_view>{"a"}));
}

}  // namespace
