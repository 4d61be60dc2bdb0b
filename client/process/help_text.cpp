// The --help text: the options' rows come from the option table, wrapped to a terminal's width.
#include <string>
#include <vector>

#include "client/process/command_line.h"
#include "client/process/option_table.h"
#include "net/wrapped_words.h"

namespace {

// Builds the --help text once from a fixed opening, the options' rows and a fixed ending. names_of
// writes how one option is given, and option_rows puts those names at the left and the wrapped
// help at the help column, in the table's order, so a new table row appears here by itself. The
// fixed texts are kept in step with the table by hand.
constexpr std::string_view help_before_options =
    "Usage: cmdcon [OPTION]... [HOST] PORT\n"
    "  or:  cmdcon [OPTION]... --hosts FILE\n"
    "Sends each command typed, or given with -c, to the command server at HOST:PORT\n"
    "and shows its answer as it arrives, until the answer ends with \"Ok\" or is\n"
    "\"Syntax error\". HOST is a dotted IPv4 address or localhost, the default, and\n"
    "with --resolve also a host name or an IPv6 address; PORT is a decimal number.\n"
    "The two may come in either order.\n"
    "\n"
    "Options:\n";

constexpr std::string_view help_after_options =
    "  --                       end of the options\n"
    "Seconds may have a fraction (0.25), and are at most 999999999. A value may\n"
    "follow its option as the next argument, or as --timeout=5 or -t5. TEXT takes\n"
    "the escapes \\r \\n \\t \\\\ and \\xHH; a marker holds a zero byte only with\n"
    "--binary.\n"
    "\n"
    "Commands: \"quit\" ends cmdcon without sending anything; \"terminate\" is sent and\n"
    "cmdcon ends after its answer; \"COMMAND > FILE\" writes the answer into FILE.\n"
    "\n"
    "Exit status:\n"
    "  0      the run ended normally\n"
    "  1      a bad command line, the socket library could not be started, no\n"
    "         connection, a lost connection, or a console or log that cannot be\n"
    "         written\n"
    "  2      stopped by --exit-on-error\n"
    "  3      a time-out passed\n"
    "  4      with --hosts: some targets failed (the summary says which)\n"
    "  128+N  killed by signal N\n";

constexpr std::size_t help_column = 27;

// "  -w, --connect-timeout S", "      --eol none|lf|crlf|cr|TEXT", "  -4"
std::string names_of(const Option& option) {
  // Blanks stand in for a missing letter, so that long names line up: "-w, --" and "    --" are
  // both six characters wide.
  std::string names = option.letter != '\0' ? std::string("-") + option.letter : "  ";
  if (!option.name.empty()) {
    names.append(option.letter != '\0' ? ", --" : "  --").append(option.name);
  }
  if (option.takes_value()) {
    names.append(" ").append(option.value);
  }
  return names;
}

// The options' rows: names, then the help from the help column on, wrapped to the width of a
// terminal. Names too wide for the column have a line of their own.
std::string option_rows() {
  constexpr std::size_t width = 80;
  std::string rows;
  const OptionTable options = option_table();
  const std::size_t count = options.size;
  for (std::size_t at = 0; at < count; ++at) {
    std::string row = "  " + names_of(options.first[at]);
    const std::string_view help = options.first[at].help;
    // A row with empty help shares the line of the one before it, as in "  -4, -6". This moves
    // `at`, so the help is taken first.
    for (; at + 1 < count && options.first[at + 1].help.empty(); ++at) {
      row.append(", ").append(names_of(options.first[at + 1]));
    }
    // Two blanks must fit before the help: "  -w, --connect-timeout S" has 25 characters and keeps
    // its help beside it, while the --eol row has 32 and does not.
    if (row.size() + 2 > help_column) {
      rows.append(row).append("\n");
      row.clear();
    }
    // Once cleared, the row is filled with blanks up to the column, which indents the later lines.
    for (const std::string& line : wrapped_words(help, width - help_column)) {
      row.resize(help_column, ' ');
      rows.append(row).append(line).append("\n");
      row.clear();
    }
  }
  return rows;
}

}  // namespace

std::string_view help_text() {
  // The view returned points into this string, so it must outlive the call.
  static const std::string text =
      std::string(help_before_options) + option_rows() + std::string(help_after_options);
  return text;
}
