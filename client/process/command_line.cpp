// The rules of the command line.
#include "client/process/command_line.h"

#include <algorithm>
#include <cstdint>

#include "client/process/profile_text.h"
#include "client/process/shown_text.h"
#include "net/byte_class.h"
#include "net/decimal_seconds.h"

std::optional<int> port_number(std::string_view port_text) {
  std::int64_t value = 0;
  for (const char c : port_text) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<int>(value);
}

namespace {

std::optional<TimeLimit> seconds(std::string_view text) {
  const std::optional<std::chrono::microseconds> span = decimal_seconds(text);
  if (!span) {
    return std::nullopt;
  }
  return TimeLimit{*span, std::string(text)};
}

std::optional<std::uint64_t> count(std::string_view text) {
  if (text.empty() || text.size() > 18 || !all_decimal_digits(text)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : text) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return value;
}

// A text with its escapes resolved: \r, \n, \t, \\ and \xHH. Nothing when it is empty or
// holds another backslash. (A marker may hold a zero byte only with --binary, which the
// combinations check.)
std::optional<std::string> marker(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const char kind = i + 1 < text.size() ? text[++i] : '\0';
    switch (kind) {
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x': {
        const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
          return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (bytes.empty()) {
    return std::nullopt;
  }
  return bytes;
}

// One of the names, or any text with the escapes of a marker.
std::optional<std::string> line_end(std::string_view text) {
  const std::pair<std::string_view, std::string_view> line_ends[] = {
      {"none", ""}, {"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
  for (const auto& [known, bytes] : line_ends) {
    if (text == known) {
      return std::string(bytes);
    }
  }
  return marker(text);
}

// A line pattern, compiled once; nothing, with the reason in the line, when it is none.
std::shared_ptr<const LinePattern> line_pattern(CommandLine& line, std::string_view text) {
  try {
    return std::make_shared<const LinePattern>(text);
  } catch (const PatternError& failure) {
    line.value_refusal = failure.what();
    return nullptr;
  }
}

// One option: how it is named, what it takes and says in --help, and what it does. The help is
// its lines, each shown beside or below the names.
struct Option {
  char letter;
  std::string_view name;
  std::string_view value;  // what --help calls its value; empty when it takes none
  std::string_view help;   // empty: it shares the row before it, as -6 does -4's
  bool takes_value() const { return !value.empty(); }
  // Applies the option to `line`; false when its value is bad.
  bool (*apply)(CommandLine& line, std::string_view value);
  std::string_view value_rule = {};  // what a value must be, for the refusal of a bad one
};

constexpr std::string_view seconds_rule =
    "seconds are a number greater than 0 and at most 999999999";
constexpr std::string_view marker_rule =
    "a text that is not empty and holds no zero byte, with the escapes \\r \\n \\t \\\\ and "
    "\\xHH";
constexpr std::string_view pattern_rule = "a regular expression, as ECMAScript writes them";
constexpr std::string_view shape_rule =
    "SHAPE=REGEX: line, none, closed, block, resp or tagged, then a regular expression for the "
    "commands";

constexpr std::string_view count_rule =
    "FIELD=REGEX: the field that holds the count (1 the first, -1 the last), then a regular "
    "expression for the header lines";

constexpr std::string_view data_count_rule =
    "FIELD=REGEX: the field that holds the count (1 the first, -1 the last), then a regular "
    "expression for the commands";

// FIELD=REGEX: the field's number ends at the first "=".
bool field_rule_of(CommandLine& line, std::string_view value,
                   std::vector<std::pair<int, std::shared_ptr<const LinePattern>>>& rules) {
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals > 4) {
    return false;
  }
  const std::string_view number = value.substr(0, equals);
  const bool negative = number[0] == '-';
  int field = 0;
  for (const char digit : number.substr(negative ? 1 : 0)) {
    if (digit < '0' || digit > '9') {
      return false;
    }
    field = field * 10 + (digit - '0');
  }
  if (field == 0) {
    return false;
  }
  auto pattern = line_pattern(line, value.substr(equals + 1));
  if (pattern == nullptr) {
    return false;
  }
  rules.emplace_back(negative ? -field : field, std::move(pattern));
  return true;
}

bool count_rule_of(CommandLine& line, std::string_view value) {
  return field_rule_of(line, value, line.options.count_lines);
}

bool data_count_rule_of(CommandLine& line, std::string_view value) {
  return field_rule_of(line, value, line.options.data_counts);
}

// A name (a file's, a variable's, a host's), which is not empty.
bool named(std::optional<std::string_view>& option, std::string_view value) {
  option = value;
  return !value.empty();
}

// REGEX=TEXT: the text begins after the last "=", and takes the escapes of a marker, empty
// included; a "\c" at its end sends it with no line end, a keypress.
bool reply_rule_of(CommandLine& line, std::string_view value) {
  const std::size_t equals = value.rfind('=');
  if (equals == std::string_view::npos || equals == 0) {
    return false;
  }
  ClientOptions::Reply reply;
  std::string_view text = value.substr(equals + 1);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\\c") {
    reply.line_end = false;
    text.remove_suffix(2);
  }
  if (!text.empty()) {
    const std::optional<std::string> bytes = marker(text);
    if (!bytes || bytes->find('\0') != std::string::npos) {
      return false;
    }
    reply.text = *bytes;
  }
  reply.prompt = line_pattern(line, value.substr(0, equals));
  if (reply.prompt == nullptr) {
    return false;
  }
  line.options.replies.push_back(std::move(reply));
  return true;
}

// SHAPE=REGEX: the shape's name ends at the first "=", since none holds one.
bool shape_rule_of(CommandLine& line, std::string_view value) {
  const std::size_t equals = value.find('=');
  const std::optional<Shape> shape =
      equals == std::string_view::npos ? std::nullopt : shape_named(value.substr(0, equals));
  if (!shape) {
    return false;
  }
  auto pattern = line_pattern(line, value.substr(equals + 1));
  if (pattern == nullptr) {
    return false;
  }
  line.options.shapes.emplace_back(*shape, std::move(pattern));
  return true;
}

bool pattern(CommandLine& line, std::shared_ptr<const LinePattern>& field, std::string_view value) {
  field = line_pattern(line, value);
  return field != nullptr;
}

bool flag(bool& field) {
  field = true;
  return true;
}

// Stores `value` into `field` when it holds one.
template <typename T>
bool store(T& field, std::optional<T> value) {
  if (!value) {
    return false;
  }
  field = std::move(*value);
  return true;
}

bool time_limit(std::optional<TimeLimit>& limit, std::string_view value) {
  limit = seconds(value);
  return limit.has_value();
}

bool family(CommandLine& line, net::Family family) {
  line.both_families = line.both_families ||
                       (line.options.family != net::Family::any && line.options.family != family);
  line.options.family = family;
  return flag(line.options.resolve);
}

constexpr Option options[] = {
    {'h', "help", "", "show this help and end",
     [](CommandLine& line, std::string_view) {
       line.outcome = CommandLineOutcome::help;
       return true;
     }},
    {'V', "version", "", "show the version and end",
     [](CommandLine& line, std::string_view) {
       line.outcome = CommandLineOutcome::version;
       return true;
     }},
    {'w', "connect-timeout", "S", "wait at most S seconds for the connection",
     [](CommandLine& line, std::string_view value) {
       return time_limit(line.options.connect_timeout, value);
     },
     seconds_rule},
    {'t', "timeout", "S",
     "wait at most S seconds for each next part of an answer,\n"
     "or for the server to take more of a command; an answer\n"
     "whose data keeps coming for S seconds without its end\n"
     "ends too",
     [](CommandLine& line, std::string_view value) {
       return time_limit(line.options.timeout, value);
     },
     seconds_rule},
    {'q', "quiet", "",
     "answers only: no banner, no prompts; each answer without\n"
     "its final \"Ok\" and ending in a line feed; failures on\n"
     "standard error",
     [](CommandLine& line, std::string_view) {
       line.options.quiet = true;
       return true;
     }},
    {'c', "command", "CMD",
     "run CMD instead of reading standard input; may be given\n"
     "again, for commands run in order; implies --quiet",
     [](CommandLine& line, std::string_view value) {
       line.options.commands.push_back(value);
       line.options.quiet = true;
       return true;
     }},
    {'e', "exit-on-error", "",
     "stop after the first error answer: \"Syntax error\", or\n"
     "one that ends with the --error TEXT",
     [](CommandLine& line, std::string_view) {
       line.options.exit_on_error = true;
       return true;
     }},
    {'\0', "eol", "none|lf|crlf|cr|TEXT",
     "end every command sent with this line end (default\n"
     "none)",
     [](CommandLine& line, std::string_view value) {
       line.line_end_given = true;
       return store(line.options.line_end, line_end(value));
     },
     "none, lf, crlf, cr, or a text with the escapes \\r \\n \\t \\\\ and \\xHH"},
    {'\0', "end", "TEXT",
     "an answer ends when it ends with TEXT, in place of\n"
     "\"Ok\"; the prompts are then \"> \"",
     [](CommandLine& line, std::string_view value) {
       line.options.end_marker = marker(value);
       line.end_text = value;
       return line.options.end_marker.has_value();
     },
     marker_rule},
    {'\0', "error", "TEXT",
     "an answer that ends with TEXT is an error answer, in\n"
     "place of \"Syntax error\"",
     [](CommandLine& line, std::string_view value) {
       line.options.error_marker = marker(value);
       line.error_text = value;
       return line.options.error_marker.has_value();
     },
     marker_rule},
    {'\0', "end-line", "REGEX",
     "an answer ends with a whole line that matches REGEX\n"
     "(ECMAScript, with no back-references or lookaround),\n"
     "in place of \"Ok\"; prompts are \"> \"",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.end_line, value);
     },
     pattern_rule},
    {'\0', "error-line", "REGEX",
     "an answer that ends with a line that matches REGEX is\n"
     "an error answer",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.error_line, value);
     },
     pattern_rule},
    {'\0', "error-match", "REGEX",
     "an answer that holds a line that matches REGEX,\n"
     "wherever it stands, is an error answer",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.error_match, value);
     },
     pattern_rule},
    {'\0', "prompt", "REGEX",
     "an answer ends when its last line, not yet ended,\n"
     "matches REGEX: the server's prompt, which is then\n"
     "the prompt; in place of \"Ok\"",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.prompt_line, value);
     },
     pattern_rule},
    {'\0', "answer", "REGEX=TEXT",
     "when the last line, not yet ended, matches REGEX\n"
     "inside an answer, send TEXT and its line end (none\n"
     "if TEXT ends in \\c) and go on: a pager, a login",
     reply_rule_of,
     "REGEX=TEXT: a regular expression, then after the last \"=\" a text with the escapes "
     "\\r \\n \\t \\\\ and \\xHH, ending in \\c to send no line end"},
    {'\0', "password-file", "FILE",
     "send FILE's first line at a password prompt (the next\n"
     "line at the next prompt); never shown or logged",
     [](CommandLine& line, std::string_view value) {
       return named(line.options.password_file, value);
     },
     "the name of a file"},
    {'\0', "password-env", "NAME", "the same, from the environment variable NAME",
     [](CommandLine& line, std::string_view value) {
       return named(line.options.password_env, value);
     },
     "the name of an environment variable"},
    {'\0', "password-prompt", "REGEX", "the password prompt: '[Pp]assword: ?$' unless given",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.password_prompt, value);
     },
     pattern_rule},
    {'\0', "strip-echo", "",
     "leave out the server's echo of each command, with\n"
     "the control sequences that redraw it",
     [](CommandLine& line, std::string_view) { return flag(line.options.strip_echo); }},
    {'\0', "data-after", "REGEX",
     "an answer whose last line matches REGEX opens data:\n"
     "the lines that follow are sent as they are, empty\n"
     "ones too, with no answer awaited, up to a line \".\"",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.data_reply, value);
     },
     pattern_rule},
    {'\0', "event-line", "REGEX",
     "a line that matches REGEX is the server's own, no\n"
     "answer's: shown apart as it comes (anchor it: ^650 )",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.event_line, value);
     },
     pattern_rule},
    {'\0', "dot-block", "REGEX",
     "a line that matches REGEX opens a block of lines,\n"
     "taken unjudged, up to a line \".\"; with --end-line",
     [](CommandLine& line, std::string_view value) {
       return pattern(line, line.options.dot_block, value);
     },
     pattern_rule},
    {'\0', "send-empty", "", "send an empty line as a command; else it prompts again",
     [](CommandLine& line, std::string_view) { return flag(line.options.send_empty); }},
    {'\0', "shape", "SHAPE=REGEX",
     "frame the answers to the commands that match REGEX:\n"
     "line (by the end rules), none (no answer), closed\n"
     "(the server closes), block (a status line, then up\n"
     "to a line \".\" unless it is an error line), resp\n"
     "(one element of redis's protocol), tagged (behind a\n"
     "tag of cmdcon's, up to the line that begins with it)",
     shape_rule_of, shape_rule},
    {'\0', "count-line", "FIELD=REGEX",
     "a line that matches REGEX announces a body of as many\n"
     "bytes as its FIELD says (1 the first, -1 the last),\n"
     "taken whole and unjudged; with --end-line",
     count_rule_of, count_rule},
    {'\0', "data-count", "FIELD=REGEX",
     "a command that matches REGEX, given without its data,\n"
     "is followed by data of as many bytes as its FIELD\n"
     "says: the next lines, then its answer",
     data_count_rule_of, data_count_rule},
    {'\0', "greeting", "", "read the server's greeting before the first command",
     [](CommandLine& line, std::string_view) { return flag(line.options.greeting); }},
    {'\0', "no-greeting", "", "read no greeting, where a profile reads one",
     [](CommandLine& line, std::string_view) {
       line.options.greeting = false;
       return true;
     }},
    {'\0', "no-redirect", "", "send a \">\" as part of the command; redirect nothing",
     [](CommandLine& line, std::string_view) {
       line.options.redirects = false;
       return true;
     }},
    {'\0', "telnet", "",
     "speak telnet: negotiation and the server's echo are\n"
     "taken out; the line end is crlf unless --eol says",
     [](CommandLine& line, std::string_view) { return flag(line.options.telnet); }},
    {'\0', "binary", "", "keep the zero bytes of the answers",
     [](CommandLine& line, std::string_view) { return flag(line.options.binary); }},
    {'\0', "profile", "NAME[,NAME]...",
     "the options of a protocol, from its profile file (a\n"
     "NAME with a / is a file's path); later ones and the\n"
     "options given override earlier ones",
     [](CommandLine& line, std::string_view value) {
       line.profile_value = value;
       return !value.empty();
     },
     "a profile's name or a file's path"},
    {'\0', "profiles", "", "list the profiles found, and where, and end",
     [](CommandLine& line, std::string_view) {
       line.outcome = CommandLineOutcome::profiles;
       return true;
     }},
    {'\0', "json", "",
     "write a JSON object for each answer on standard output,\n"
     "and nothing else; implies --quiet",
     [](CommandLine& line, std::string_view) {
       line.options.quiet = true;
       return flag(line.options.json);
     }},
    {'\0', "log", "FILE", "append a transcript of the session to FILE",
     [](CommandLine& line, std::string_view value) { return named(line.options.log, value); },
     "the name of a file"},
    {'\0', "timestamps", "", "with --log: begin each line of it with the local time",
     [](CommandLine& line, std::string_view) {
       line.options.timestamps = true;
       return true;
     }},
    {'\0', "repeat", "N", "run the -c commands N times over, 0 for no end",
     [](CommandLine& line, std::string_view value) {
       line.options.repeat = count(value);
       return line.options.repeat.has_value();
     },
     "a whole number from 0 to 999999999999999999, 0 for no end"},
    {'\0', "interval", "S", "with --repeat: wait S seconds between rounds (default 1)",
     [](CommandLine& line, std::string_view value) {
       const std::optional<TimeLimit> limit = seconds(value);
       if (limit) {
         line.options.interval = limit->span;
         line.interval_given = true;
       }
       return limit.has_value();
     },
     seconds_rule},
    {'\0', "reconnect", "",
     "with --repeat: a round whose connection is lost or\n"
     "cannot be made is reported, and the next connects anew",
     [](CommandLine& line, std::string_view) { return flag(line.options.reconnect); }},
    {'\0', "resolve", "",
     "HOST may be a name (looked up) or an IPv6 address; each\n"
     "of its addresses is tried in turn",
     [](CommandLine& line, std::string_view) { return flag(line.options.resolve); }},
    {'4', "", "", "IPv4 or IPv6 addresses only; implies --resolve",
     [](CommandLine& line, std::string_view) { return family(line, net::Family::v4); }},
    {'6', "", "", "",
     [](CommandLine& line, std::string_view) { return family(line, net::Family::v6); }},
    {'v', "verbose", "",
     "say on standard error why a connection failed (with\n"
     "--hosts, as failure lines of its target)",
     [](CommandLine& line, std::string_view) { return flag(line.options.verbose); }},
    {'\0', "retry", "S", "while nothing listens yet, try again for S seconds",
     [](CommandLine& line, std::string_view value) {
       return time_limit(line.options.retry, value);
     },
     seconds_rule},
    {'\0', "tls", "", "speak TLS, verifying the server's certificate and name",
     [](CommandLine& line, std::string_view) { return flag(line.options.tls); }},
    {'\0', "cafile", "FILE",
     "with --tls: trust the issuers in FILE (PEM), not the\n"
     "system's",
     [](CommandLine& line, std::string_view value) { return named(line.options.ca_file, value); },
     "the name of a file"},
    {'\0', "servername", "NAME",
     "with --tls: the name the certificate must have, and the\n"
     "name sent to the server, in place of HOST",
     [](CommandLine& line, std::string_view value) {
       return named(line.options.server_name, value);
     },
     "a host name or an IP address"},
    {'\0', "insecure", "", "with --tls: take any certificate, for any name",
     [](CommandLine& line, std::string_view) { return flag(line.options.insecure); }},
    {'\0', "cert", "FILE", "with --tls: a client certificate (PEM)",
     [](CommandLine& line, std::string_view value) { return named(line.options.cert_file, value); },
     "the name of a file"},
    {'\0', "key", "FILE", "with --cert: its key, when it is not in FILE",
     [](CommandLine& line, std::string_view value) { return named(line.options.key_file, value); },
     "the name of a file"},
    {'\0', "hosts", "FILE",
     "run the commands against every target in FILE, one a\n"
     "line, HOST PORT or HOST:PORT, in place of HOST and PORT;\n"
     "without -c the commands are read from standard input",
     [](CommandLine& line, std::string_view value) {
       line.options.quiet = true;
       return named(line.options.hosts, value);
     },
     "the name of a file"},
    {'\0', "parallel", "N", "with --hosts: at most N targets at once (default 64)",
     [](CommandLine& line, std::string_view value) {
       line.options.parallel = count(value);
       return line.options.parallel.value_or(0) > 0;
     },
     "a whole number from 1 to 999999999999999999"},
    {'\0', "shard", "K/N",
     "with --hosts: only the targets whose place in FILE is K\n"
     "counting round 1 to N: one of N machines sharing FILE",
     [](CommandLine& line, std::string_view value) {
       const auto slash = value.find('/');
       if (slash == std::string_view::npos) {
         return false;
       }
       const std::optional<std::uint64_t> part = count(value.substr(0, slash));
       const std::optional<std::uint64_t> parts = count(value.substr(slash + 1));
       if (!part || !parts || *part < 1 || *part > *parts) {
         return false;
       }
       line.options.shard = Shard{*part, *parts};
       return true;
     },
     "K/N, whole numbers with 1 <= K <= N"},
    {'\0', "allow-duplicates", "",
     "with --hosts: run a target given on more than one line\n"
     "once for each (DIR/HOST_PORT_2 for the second)",
     [](CommandLine& line, std::string_view) { return flag(line.options.allow_duplicates); }},
    {'\0', "output-dir", "DIR", "with --hosts: each target's answers into DIR/HOST_PORT",
     [](CommandLine& line, std::string_view value) {
       return named(line.options.output_dir, value);
     },
     "the name of a folder"},
};

}  // namespace

std::vector<OptionName> option_names() {
  std::vector<OptionName> names;
  for (const Option& option : options) {
    names.push_back({option.letter, option.name});
  }
  return names;
}

namespace {

const Option* by_name(std::string_view name) {
  for (const Option& option : options) {
    if (!option.name.empty() && option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

const Option* by_letter(char letter) {
  for (const Option& option : options) {
    if (option.letter != '\0' && option.letter == letter) {
      return &option;
    }
  }
  return nullptr;
}

bool is_option(std::string_view argument) {
  const auto family_letter = [](char c) { return c == '4' || c == '6'; };
  return (argument.size() >= 2 && argument[0] == '-' &&
          (is_ascii_letter(argument[1]) || family_letter(argument[1]))) ||
         (argument.size() >= 3 && argument.substr(0, 2) == "--" && is_ascii_letter(argument[2]));
}

// Reads the options of one argument, taking the next as a value where an option needs it.
// `at` moves past what was read. False when the line is refused or reading ends.
class OptionReader {
 public:
  OptionReader(CommandLine& line, int argc, const char* const* argv)
      : line_(line), argc_(argc), argv_(argv) {}

  bool read(int& at) {
    const std::string_view argument = argv_[at];
    return argument[1] == '-' ? read_long(argument.substr(2), at) : read_letters(argument, at);
  }

 private:
  bool read_long(std::string_view text, int& at) {
    const auto equals = text.find('=');
    const std::string shown = "--" + std::string(text.substr(0, equals));
    const Option* option = by_name(text.substr(0, equals));
    if (option == nullptr) {
      return refuse("unknown option " + quoted(shown));
    }
    if (!option->takes_value()) {
      return equals == std::string_view::npos ? apply(*option, {}, shown)
                                              : refuse("option '" + shown + "' takes no value");
    }
    if (equals != std::string_view::npos) {
      return apply(*option, text.substr(equals + 1), shown);
    }
    return apply_next(*option, shown, at);
  }

  // A cluster of letters: -qe, -t5, -t 5.
  bool read_letters(std::string_view argument, int& at) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const std::string shown = std::string("-") + argument[i];
      const Option* option = by_letter(argument[i]);
      if (option == nullptr) {
        return refuse("unknown option " + quoted(shown));
      }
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

  bool apply_next(const Option& option, const std::string& shown, int& at) {
    if (at + 1 >= argc_) {
      return refuse("option '" + shown + "' needs a value");
    }
    return apply(option, argv_[++at], shown);
  }

  bool apply(const Option& option, std::string_view value, const std::string& shown) {
    if (!option.apply(line_, value)) {
      std::string rule(option.value_rule);
      if (!line_.value_refusal.empty()) {
        rule.append(": ").append(line_.value_refusal);
      }
      return refuse("bad value " + quoted(value) + " for option '" + shown + "': " + rule);
    }
    return line_.outcome == CommandLineOutcome::run;
  }

  bool refuse(std::string why) {
    line_.outcome = CommandLineOutcome::refused;
    line_.refusal = std::move(why);
    return false;
  }

  CommandLine& line_;
  int argc_;
  const char* const* argv_;
};

// A marker that holds a zero byte could never be seen where text ends at one.
const char* zero_in_a_marker(const CommandLine& line) {
  const auto holds_zero = [](const std::optional<std::string>& marker) {
    return marker && marker->find('\0') != std::string::npos;
  };
  if (line.options.binary) {
    return nullptr;
  }
  return holds_zero(line.options.end_marker)     ? "--end"
         : holds_zero(line.options.error_marker) ? "--error"
                                                 : nullptr;
}

// The TLS options that lack what they refine.
const char* tls_refusal(const ClientOptions& o) {
  if (!o.tls) {
    return o.ca_file       ? "option '--cafile' needs --tls"
           : o.server_name ? "option '--servername' needs --tls"
           : o.insecure    ? "option '--insecure' needs --tls"
           : o.cert_file   ? "option '--cert' needs --tls"
           : o.key_file    ? "option '--key' needs --tls"
                           : nullptr;
  }
  return o.key_file && !o.cert_file ? "option '--key' needs --cert" : nullptr;
}

// The options of many targets that lack --hosts, and the options of one run that --hosts cannot
// take.
const char* fleet_refusal(const CommandLine& line) {
  const ClientOptions& o = line.options;
  if (!o.hosts) {
    return o.parallel           ? "option '--parallel' needs --hosts"
           : o.output_dir       ? "option '--output-dir' needs --hosts"
           : o.allow_duplicates ? "option '--allow-duplicates' needs --hosts"
           : o.shard            ? "option '--shard' needs --hosts"
                                : nullptr;
  }
  return line.positional_given ? "option '--hosts' takes the place of HOST and PORT"
         : o.log               ? "option '--log' cannot be used with --hosts"
         : o.repeat            ? "option '--repeat' cannot be used with --hosts"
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

// Options that make sense only with another: false, with the line refused, when one lacks it.
bool check_combinations(CommandLine& line) {
  if (const char* option = zero_in_a_marker(line)) {
    line.outcome = CommandLineOutcome::refused;
    line.refusal =
        "bad value '" +
        std::string(option == std::string_view("--end") ? line.end_text : line.error_text) +
        "' for option '" + option + "': " + std::string(marker_rule);
    return false;
  }
  if (line.options.telnet && !line.line_end_given) {
    line.options.line_end = "\r\n";  // telnet's own line end
  }
  const ClientOptions& o = line.options;
  const char* refusal = o.timestamps && !o.log             ? "option '--timestamps' needs --log"
                        : o.repeat && o.commands.empty()   ? "option '--repeat' needs -c"
                        : line.interval_given && !o.repeat ? "option '--interval' needs --repeat"
                        : o.reconnect && !o.repeat         ? "option '--reconnect' needs --repeat"
                        : line.both_families ? "options '-4' and '-6' exclude each other"
                        : o.password_file && o.password_env
                            ? "options '--password-file' and '--password-env' exclude each other"
                        : !o.count_lines.empty() && !judged_by_lines(o)
                            ? "option '--count-line' needs --end-line, --error-line or a shape "
                              "judged by lines (block, tagged)"
                        : o.dot_block && !judged_by_lines(o)
                            ? "option '--dot-block' needs --end-line, --error-line or a shape "
                              "judged by lines (block, tagged)"
                        : tls_refusal(o) != nullptr ? tls_refusal(o)
                                                    : fleet_refusal(line);
  if (refusal == nullptr) {
    return true;
  }
  line.outcome = CommandLineOutcome::refused;
  line.refusal = refusal;
  return false;
}

void classify_positional(CommandLine& line, const std::vector<std::string_view>& positional) {
  if (positional.empty()) {
    line.outcome = CommandLineOutcome::usage;
    return;
  }
  std::optional<std::string_view> port_text;
  for (std::size_t i = 0; i < 2 && i < positional.size(); ++i) {
    (all_decimal_digits(positional[i]) ? port_text : line.options.host) = positional[i];
  }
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

// True when `name` may be a mistyped option's name, worth showing in the refusal: letters,
// digits and "-", and not long.
bool looks_like_an_option(std::string_view name) {
  constexpr std::size_t longest_shown = 40;
  return !name.empty() && name.size() <= longest_shown &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_letter(c) || is_decimal_digit(c) || c == '-'; });
}

// The options a profile may hold: those that say how a protocol frames and answers, and what it
// expects of a run (its time limits, a stop at the first error, TLS). What to send, which secret
// or file to read, where to write and whom to trust are the user's own.
bool describes_a_protocol(std::string_view name) {
  static constexpr std::string_view protocol_options[] = {
      "eol",         "end",        "error",     "end-line",        "error-line",
      "error-match", "prompt",     "answer",    "password-prompt", "strip-echo",
      "data-after",  "event-line", "dot-block", "send-empty",      "shape",
      "count-line",  "data-count", "greeting",  "no-greeting",     "no-redirect",
      "telnet",      "binary",     "timeout",   "connect-timeout", "exit-on-error",
      "tls"};
  return std::find(std::begin(protocol_options), std::end(protocol_options), name) !=
         std::end(protocol_options);
}

// One line of a profile, read as the command line reads "--NAME=VALUE" or "--NAME"; false, with
// the refusal naming the file and line, when it is refused.
bool apply_profile_line(CommandLine& line, const std::string& origin, const ProfileLine& option) {
  std::string argument = "--" + std::string(option.name);
  if (option.has_value) {
    argument.append("=").append(option.value);
  }
  // The options keep views of their values, which must live as long as the command line.
  const auto& held = line.held_texts.emplace_back(std::make_shared<const std::string>(argument));
  const char* const argv[] = {"cmdcon", held->c_str()};
  line.outcome = CommandLineOutcome::refused;
  if (!looks_like_an_option(option.name)) {
    // A file that is no profile at all: what it holds is not shown, only where.
    line.refusal = "not an option's name";
  } else if (!is_ascii_letter(option.name[0])) {
    line.refusal = "not an option's name: " + quoted(option.name);
  } else if (by_name(option.name) == nullptr) {
    line.refusal = "unknown option " + quoted("--" + std::string(option.name));
  } else if (option.name == "profile" || option.name == "profiles" || option.name == "help" ||
             option.name == "version") {
    line.refusal = "a profile cannot hold '--" + std::string(option.name) + "'";
  } else if (!describes_a_protocol(option.name)) {
    line.refusal = "a profile cannot hold '--" + std::string(option.name) +
                   "': a profile says how a protocol frames its answers, not what to send, "
                   "which secret to read or where to write";
  } else {
    line.outcome = CommandLineOutcome::run;
    int at = 1;
    OptionReader(line, 2, argv).read(at);
  }
  if (line.outcome == CommandLineOutcome::run) {
    return true;
  }
  line.outcome = CommandLineOutcome::profile_refused;
  line.refusal = origin + ":" + std::to_string(option.number) + ": " + line.refusal;
  return false;
}

// The options of each profile named, in order, as if they came first on the command line; false
// when one is refused.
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

// An option given again adds to its list; a list given on the command line takes the place of a
// profile's, as every other option does, so that the user's rules are not judged after the
// profile's own catch-all.
void keep_lists_of_the_command_line(ClientOptions& profiled, const ClientOptions& given) {
  if (!given.shapes.empty()) {
    profiled.shapes = given.shapes;
  }
  if (!given.replies.empty()) {
    profiled.replies = given.replies;
  }
  if (!given.count_lines.empty()) {
    profiled.count_lines = given.count_lines;
  }
  if (!given.data_counts.empty()) {
    profiled.data_counts = given.data_counts;
  }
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
  if (check_combinations(line) && !line.options.hosts) {
    classify_positional(line, positional);
  }
  return line;
}

namespace {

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
  std::string names = option.letter != '\0' ? std::string("-") + option.letter : "  ";
  if (!option.name.empty()) {
    names.append(option.letter != '\0' ? ", --" : "  --").append(option.name);
  }
  if (option.takes_value()) {
    names.append(" ").append(option.value);
  }
  return names;
}

// `text`, its line ends taken for blanks, in lines of at most `width` bytes, broken at blanks
// (a word longer than the width stands alone).
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(" \n", at);
    const std::string_view word = text.substr(at, end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (word.empty()) {
      continue;
    }
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) {
      lines.emplace_back();
    }
    lines.back().append(lines.back().empty() ? "" : " ").append(word);
  }
  return lines;
}

// The options' rows: names, then the help from the help column on, wrapped to the width of a
// terminal. Names too wide for the column have a line of their own.
std::string option_rows() {
  constexpr std::size_t width = 80;
  std::string rows;
  const std::size_t count = std::size(options);
  for (std::size_t at = 0; at < count; ++at) {
    std::string row = "  " + names_of(options[at]);
    const std::string_view help = options[at].help;
    for (; at + 1 < count && options[at + 1].help.empty(); ++at) {
      row.append(", ").append(names_of(options[at + 1]));
    }
    if (row.size() + 2 > help_column) {
      rows.append(row).append("\n");
      row.clear();
    }
    for (const std::string& line : wrapped(help, width - help_column)) {
      row.resize(help_column, ' ');
      rows.append(row).append(line).append("\n");
      row.clear();
    }
  }
  return rows;
}

}  // namespace

std::string_view help_text() {
  static const std::string text =
      std::string(help_before_options) + option_rows() + std::string(help_after_options);
  return text;
}
