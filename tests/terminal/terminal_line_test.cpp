#include "client/terminal/terminal_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace std::string_literals;

// The cases are read as a UTF-8 terminal would read them.
class TerminalLine : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(TerminalLine, GivesThePromptThatRedrawsTheLine) {
  const struct {
    std::string line;
    std::string prompt;
    std::string shown;
  } cases[] = {
      {"Ok> ", "Ok> ", "Ok> "},
      {"", "", ""},
      {"café ünï漢字Ok> ", "café ünï漢字Ok> ", "café ünï漢字Ok> "},
      {"a\tb\tcOk> ", "a       b       cOk> ", "a       b       cOk> "},
      {"12345678\tx", "12345678        x", "12345678        x"},
      {"progress 50%\rprogress 100%Ok> ", "progress 100%Ok> ", "progress 100%Ok> "},
      {"abX\bcOk> ", "abcOk> ", "abcOk> "},
      {"\x1b[31mred\x1b[0m and \x1b[1;4mbold\x1b[mOk> ",
       "\1\x1b[31m\1red\1\x1b[0m\1 and \1\x1b[1;4m\1bold\1\x1b[m\1Ok> ",
       "\x1b[31mred\x1b[0m and \x1b[1;4mbold\x1b[mOk> "},
      {"ding\a dong", "ding dong", "ding dong"},
      {"\r\rab\rabc", "abc", "abc"},
      {std::string(75, 'w') + "Ok", std::string(75, 'w') + "Ok", std::string(75, 'w') + "Ok"},
  };
  for (const auto& c : cases) {
    const auto prompt = editor_prompt(c.line, 80);
    ASSERT_TRUE(prompt.has_value()) << testing::PrintToString(c.line);
    EXPECT_EQ(prompt->prompt, c.prompt) << testing::PrintToString(c.line);
    EXPECT_EQ(prompt->shown, c.shown) << testing::PrintToString(c.line);
  }
}

TEST_F(TerminalLine, RefusesWhatTheEditorCouldNotRedrawExactly) {
  for (const std::string& line : {
           "lone \xff byte"s, "cut \xc3"s, "\xed\xa0\x80 surrogate"s, "ctl \x01 byte"s, "del \x7f"s,
           "zero \0 byte"s,
           "abcdefgh\rxy"s,       // text right of the cursor
           "ab\b"s,               // the same
           "moved \x1b[2Dback"s,  // a cursor movement
           "title \x1b]0;x\a"s,   // an operating system command
           "half \x1b["s,
           "\x1b[31mred\rover"s,         // colours on overwritten text
           "\x1b[41m\tgap"s,             // colours and a tab's gap
           "\xe6\xbc\xa2\rx"s,           // a narrow character over half a wide one
           "a\r\xe6\xbc\xa2"s,           // a wide one over narrow ones
           std::string(76, 'w') + "Ok",  // too wide for 80 columns with room to spare
           "combining e\xcc\x81"s,       // a character of no width
       }) {
    EXPECT_FALSE(editor_prompt(line, 80).has_value()) << testing::PrintToString(line);
  }
}

// In the plain C locale no byte above 0x7f is a character.
TEST(TerminalLineInC, RefusesEveryByteAboveAscii) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_FALSE(editor_prompt("caf\xc3\xa9", 80).has_value());
  EXPECT_TRUE(editor_prompt("cafe", 80).has_value());
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
