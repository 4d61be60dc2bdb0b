// Reading the options of the arguments into a command line, by the option table: long ones with
// their values after "=" or as the next argument, clusters of letters (-qe, -t5, -t 5).
#pragma once

#include <string>
#include <string_view>

#include "client/process/command_line.h"
#include "client/process/option_table.h"

// True when `argument` is read as options: "-" and a letter or a family's digit, or "--" and a
// letter.
bool is_option(std::string_view argument);

// Reads the options of one argument, taking the next as a value where an option needs it.
class OptionReader {
 public:
  OptionReader(CommandLine& line, int argc, const char* const* argv)
      : line_(line), argc_(argc), argv_(argv) {}

  // `at` moves past what was read. False when the line is refused or reading ends.
  bool read(int& at);

 private:
  bool read_long(std::string_view text, int& at);
  bool read_letters(std::string_view argument, int& at);
  bool apply_next(const Option& option, const std::string& shown, int& at);
  bool apply(const Option& option, std::string_view value, const std::string& shown);
  void mark_given(const Option& option);
  bool refuse(std::string why);

  CommandLine& line_;
  int argc_;
  const char* const* argv_;
};
