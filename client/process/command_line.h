// The client's command line: options anywhere, and today's two positional arguments, host text
// and port text, in either order. No I/O here.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/answer.h"
#include "client/core/line_judge.h"
#include "client/core/time_limit.h"
#include "client/process/option_values.h"
#include "client/process/profile_text.h"
#include "net/address.h"

struct ClientOptions {
  std::optional<std::string_view> host;  // absent: "localhost"
  int port = 0;
  std::optional<TimeLimit> connect_timeout;        // -w
  std::optional<TimeLimit> timeout;                // -t
  bool quiet = false;                              // -q, or implied by -c
  std::vector<std::string_view> commands;          // -c, in order; none: read standard input
  bool exit_on_error = false;                      // -e
  std::string line_end;                            // --eol: appended to every command sent
  std::optional<std::string> end_marker;           // --end, escapes resolved
  std::optional<std::string> interrupt;            // --interrupt, escapes resolved
  std::optional<std::string> command_prefix;       // --command-prefix, escapes resolved
  std::string pass_keys;                           // --pass-keys: none unless given
  char escape_key = '\x1d';                        // --escape-key: Ctrl-] unless given; 0: none
  std::optional<std::string> error_marker;         // --error, escapes resolved
  std::optional<std::string_view> log;             // --log: the file
  bool timestamps = false;                         // --timestamps
  std::optional<std::uint64_t> repeat;             // --repeat: rounds of the -c commands; 0: no end
  std::chrono::microseconds interval{1'000'000};   // --interval: between rounds
  bool greeting = false;                           // --greeting, not --no-greeting
  bool profiled = false;                           // --profile: options of a protocol apply
  bool framed = false;                             // an option that frames the answers was given
  std::shared_ptr<const LinePattern> end_line;     // --end-line
  std::shared_ptr<const LinePattern> error_line;   // --error-line
  std::shared_ptr<const LinePattern> error_match;  // --error-match
  std::shared_ptr<const LinePattern> warning_match;  // --warning-match
  std::shared_ptr<const LinePattern> prompt_line;    // --prompt
  std::shared_ptr<const LinePattern> data_reply;     // --data-after
  std::shared_ptr<const LinePattern> event_line;     // --event-line
  std::shared_ptr<const LinePattern> dot_block;      // --dot-block
  bool send_empty = false;                           // --send-empty
  bool send_quit = false;                            // --send-quit
  // --answer, in order: a prompt inside an answer, what is sent at it (escapes resolved, the line
  // end not yet added) and whether the line end follows.
  struct Reply {
    std::shared_ptr<const LinePattern> prompt;
    std::string text;
    bool line_end = true;
  };
  std::vector<Reply> replies;
  std::optional<std::string_view> password_file;       // --password-file
  std::optional<std::string_view> password_env;        // --password-env: the variable's name
  std::shared_ptr<const LinePattern> password_prompt;  // --password-prompt
  bool strip_echo = false;                             // --strip-echo
  std::vector<std::string> secrets;  // what those two give, read at start: never the parser's
  // --shape, in order: a command's answer has the shape of the first whose pattern it matches.
  std::vector<std::pair<Shape, std::shared_ptr<const LinePattern>>> shapes;
  // --count-line, in order: the field of a header line's count, and the pattern of such lines.
  std::vector<std::pair<int, std::shared_ptr<const LinePattern>>> count_lines;
  // --data-count, in order: the field of a command's count of data, and the pattern of such.
  std::vector<std::pair<int, std::shared_ptr<const LinePattern>>> data_counts;
  bool redirects = true;                        // not --no-redirect
  bool telnet = false;                          // --telnet
  bool binary = false;                          // --binary
  bool json = false;                            // --json: JSON Lines on standard output
  bool resolve = false;                         // --resolve, -4, -6: names and IPv6 taken
  net::Family family = net::Family::any;        // -4, -6
  bool verbose = false;                         // -v: why a connection failed
  std::optional<TimeLimit> retry;               // --retry: while nothing listens yet
  bool reconnect = false;                       // --reconnect: each round connects anew
  bool connection_per_command = false;          // --connection-per-command
  bool tls = false;                             // --tls
  std::optional<std::string_view> ca_file;      // --cafile
  std::optional<std::string_view> server_name;  // --servername
  bool insecure = false;                        // --insecure
  std::optional<std::string_view> cert_file;    // --cert
  std::optional<std::string_view> key_file;     // --key
  std::optional<std::string_view> hosts;        // --hosts: the file of targets
  std::optional<std::uint64_t> parallel;        // --parallel: targets open at once
  std::optional<std::string_view> output_dir;   // --output-dir: a file for each target
  bool allow_duplicates = false;                // --allow-duplicates: a target given again runs
  std::optional<Shard> shard;                   // --shard K/N
};

enum class CommandLineOutcome {
  run,
  usage,            // no argument at all, or no positional one
  no_port,          // no port text among the first two positional arguments, or one too large
  help,             // -h or --help
  version,          // -V or --version
  refused,          // a bad option: `refusal` names it
  profiles,         // --profiles
  profile_refused,  // a bad line in a profile: `refusal` names its file and line
};

struct CommandLine {
  static constexpr std::size_t most_options = 64;

  CommandLineOutcome outcome = CommandLineOutcome::run;
  ClientOptions options;
  std::string refusal;        // one line, without its line feed
  std::string value_refusal;  // why a value broke the option's rule, where it can say
  // The options given, by their places in the option table, from a profile or the arguments.
  std::bitset<most_options> given;
  bool positional_given = false;  // a host or port text was given
  // The texts of --end and --error as given, for the refusal of a zero byte without --binary.
  std::string_view end_text, error_text;
  std::string_view profile_value;  // the last --profile's value
  // The texts the options' views may point into, beside the arguments: the profiles'.
  std::vector<std::shared_ptr<const std::string>> held_texts;
};

// The profile file that an item of --profile names, read; a failure says why there is none.
using ProfileFinder = std::function<FoundProfile(std::string_view item)>;

// Reads the arguments after the invocation name. An argument that begins with "-" and a letter,
// or "--" and a letter, is an option, wherever it stands, until "--" ends them; the others are
// positional. Of these, the first two are each a port text (digits only, the empty text
// included) or a host text, the second taking the place of the first in its class; later ones
// are ignored. A port text whose value does not fit a signed 32-bit integer counts as no port.
// The first --help, --version or --profiles ends the reading. The options of the profiles that
// --profile names, each found by `find`, are read before all the others, which take the place of
// what they set.
CommandLine parse_command_line(int argc, const char* const* argv,
                               const ProfileFinder& find = nullptr);

// The --help text.
std::string_view help_text();
