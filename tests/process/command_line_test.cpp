/*
 * Turns argument lists into a CommandLine through one helper, parse(), and compares the outcome,
 * the refusal text and the options that come back. Tests that need profiles either use the files
 * in the directory beside the program or pass a finder over texts held in memory, so profile rules
 * can be tried without touching the disk. Options are looked at after the outcome is known to be a
 * run, or where the arguments are plainly good. Refusals are compared as whole strings, so a
 * change of wording in the parser or the option table shows up here.
 */
#include "client/process/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "client/process/option_table.h"
#include "client/process/profile_places.h"
#include "client/process/run_rules.h"
#include "net/system_places.h"

namespace {

using Outcome = CommandLineOutcome;

// The profiles that ship with cmdcon, copied beside the test programs as beside cmdcon.
std::string shipped_profiles() {
  return (std::filesystem::path(net::program_file()).parent_path() / "profiles").string();
}

// Stands in for main(): callers give just the arguments, and the result is what the parser makes
// of them. `options.commands` holds string_views, which own no text, so the strings passed in must
// outlive the returned CommandLine; literals do, and so must a c_str() passed from a variable. The
// local `argv` array is gone once this returns.
CommandLine parse(const std::vector<const char*>& args, const ProfileFinder& find = nullptr) {
  // The parser gets an invocation name first, as main() does, and the count passed to it includes
  // that name.
  std::vector<const char*> argv{"cmdcon"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProfileFinder shipped = [](std::string_view item) {
    return find_profile(item, {shipped_profiles()});
  };
  // A finder left out is a null std::function, which tests as false, so the profiles on disk are
  // used. A test that passes its own finder sees none of them.
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), find ? find : shipped);
}

// Profiles held in memory, by name, each found at "NAME.p".
ProfileFinder profiles_of(std::map<std::string, std::string> texts) {
  // The map moves into the lambda, so the finder owns its texts and can outlive the argument it
  // was made from.
  return [texts = std::move(texts)](std::string_view item) {
    // The map's default ordering cannot look up a string_view, hence the std::string made for the
    // search.
    const auto found = texts.find(std::string(item));
    if (found == texts.end()) {
      // A miss leaves path and text empty and fills the third field with a reason; a hit leaves
      // that field empty.
      return FoundProfile{"", "", "none such"};
    }
    // The made-up path is what refusals quote: the profile "x" is reported as "x.p", followed by a
    // line number.
    return FoundProfile{found->first + ".p", found->second, ""};
  };
}

// One row of the tables below. `host` and `port` are compared only when `outcome` is `run`; in
// other rows nullptr and 0 merely fill the places.
struct Positional {
  std::vector<const char*> args;  // after the invocation name
  Outcome outcome;
  const char* host;  // nullptr: none
  int port;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Positional. Without it a failing row would be shown as the raw bytes of the struct instead of
// its arguments.
void PrintTo(const Positional& c, std::ostream* os) {
  for (const char* a : c.args) {
    *os << '"' << a << "\" ";
  }
}

// Holds no state: it only lets the two tables, without and with options, run through the same test
// body.
class Positionals : public testing::TestWithParam<Positional> {};

// Some rows worth tracing: for "81" "82" both are numbers, so the second becomes the port and
// there is no host; for "+81" "82" the sign keeps the first from being a number, so it is the
// host. "2147483647" is the largest 32-bit int and passes, while one more gives `no_port`. "65617"
// passes too, so the parser's limit is that of the int and not that of a TCP port.
TEST_P(Positionals, SortHostAndPort) {
  const Positional& c = GetParam();
  const CommandLine line = parse(c.args);
  EXPECT_EQ(line.outcome, c.outcome) << line.refusal;
  // A row that does not lead to a run promises nothing about the options.
  if (c.outcome != Outcome::run) {
    return;
  }
  EXPECT_EQ(line.options.port, c.port);
  if (c.host == nullptr) {
    EXPECT_FALSE(line.options.host.has_value());
  } else {
    // The ASSERT leaves the test here when there is no host, before the optional is dereferenced.
    ASSERT_TRUE(line.options.host.has_value());
    EXPECT_EQ(*line.options.host, c.host);
  }
}

// Every command line without options means what it always has.
INSTANTIATE_TEST_SUITE_P(
    AsAlways, Positionals,
    testing::Values(Positional{{}, Outcome::usage, nullptr, 0},
                    Positional{{"81"}, Outcome::run, nullptr, 81},
                    Positional{{"127.0.0.3"}, Outcome::no_port, nullptr, 0},
                    Positional{{"127.0.0.3", "81"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"81", "127.0.0.3"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"81", "82"}, Outcome::run, nullptr, 82},
                    Positional{{"a", "b"}, Outcome::no_port, nullptr, 0},
                    Positional{{"127.0.0.3", "81", "x", "y"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"a", "b", "81"}, Outcome::no_port, nullptr, 0},
                    Positional{{"", "81"}, Outcome::run, nullptr, 81},
                    Positional{{"81", ""}, Outcome::run, nullptr, 0},
                    Positional{{"080"}, Outcome::run, nullptr, 80},
                    Positional{{"65617"}, Outcome::run, nullptr, 65617},
                    Positional{{"2147483647"}, Outcome::run, nullptr, 2147483647},
                    Positional{{"2147483648"}, Outcome::no_port, nullptr, 0},
                    Positional{{"99999999999"}, Outcome::no_port, nullptr, 0},
                    Positional{{"+81"}, Outcome::no_port, nullptr, 0},
                    Positional{{"0x10"}, Outcome::no_port, nullptr, 0},
                    Positional{{"81 "}, Outcome::no_port, nullptr, 0},
                    // "-" and "-" with a digit, or "--" with no letter, are host texts.
                    Positional{{"-1"}, Outcome::no_port, nullptr, 0},
                    Positional{{"-", "81"}, Outcome::run, "-", 81},
                    Positional{{"-1", "81"}, Outcome::run, "-1", 81},
                    Positional{{"--5", "81"}, Outcome::run, "--5", 81},
                    Positional{{"+81", "82"}, Outcome::run, "+81", 82}));

// Options may stand anywhere, and are not positional; "--" ends them.
INSTANTIATE_TEST_SUITE_P(
    BesideOptions, Positionals,
    testing::Values(Positional{{"-q", "127.0.0.3", "81"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"127.0.0.3", "-q", "81"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"127.0.0.3", "81", "-q"}, Outcome::run, "127.0.0.3", 81},
                    Positional{{"-t", "5", "81"}, Outcome::run, nullptr, 81},
                    Positional{{"--", "-q", "81"}, Outcome::run, "-q", 81},
                    Positional{{"81", "--", "--quiet"}, Outcome::run, "--quiet", 81},
                    Positional{{"-q"}, Outcome::usage, nullptr, 0},
                    Positional{{"-c", "help"}, Outcome::usage, nullptr, 0}));

// Covers the ways of giving a value: in the next argument ("-w" "2"), after an equals sign
// ("--timeout=0.25") and joined to the letter ("-cb" is -c with "b"). The port stands among the
// options on purpose. The three commands use three different spellings and must still come out in
// the order given.
TEST(CommandLine, ReadsEachOptionInEachForm) {
  const CommandLine all = parse(
      {"-w", "2", "--timeout=0.25", "-e", "81", "--command", "a", "-cb", "--command=c > f", "-q"});
  ASSERT_EQ(all.outcome, Outcome::run) << all.refusal;
  const ClientOptions& o = all.options;
  // Both optionals are read through `->` below, so the test must stop here if either is empty.
  ASSERT_TRUE(o.connect_timeout && o.timeout);
  EXPECT_EQ(o.connect_timeout->span, std::chrono::seconds(2));
  // A duration keeps the text as it was typed next to the parsed span: "0.25" stays "0.25"
  // although the span is 250 ms.
  EXPECT_EQ(o.connect_timeout->seconds, "2");
  EXPECT_EQ(o.timeout->span, std::chrono::milliseconds(250));
  EXPECT_EQ(o.timeout->seconds, "0.25");
  EXPECT_TRUE(o.exit_on_error);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.commands, (std::vector<std::string_view>{"a", "b", "c > f"}));
  EXPECT_EQ(o.port, 81);

  const CommandLine plain = parse({"81"});
  EXPECT_FALSE(plain.options.quiet || plain.options.exit_on_error);
  EXPECT_FALSE(plain.options.timeout || plain.options.connect_timeout);
  EXPECT_TRUE(plain.options.commands.empty());

  // -c implies --quiet; flags may share one argument, the last taking the next as its value.
  const CommandLine cluster = parse({"-ect", "3", "81"});
  // In "-ect", e is a flag and c takes a value, so the rest of the argument, "t", is the command
  // and not the timeout option. That leaves "3" as a positional; with "81" after it there are two
  // numbers, and the second is the port.
  ASSERT_EQ(cluster.outcome, Outcome::run) << cluster.refusal;
  EXPECT_EQ(cluster.options.commands, (std::vector<std::string_view>{"t"}));
  EXPECT_TRUE(cluster.options.quiet && cluster.options.exit_on_error);
  EXPECT_EQ(cluster.options.port, 81);
}

// The options lean on each other, so dropping one can turn the line into a refusal: --reconnect
// needs --repeat, --repeat needs -c, the certificate options need --tls, and --key needs --cert.
// The file names are only compared as text.
TEST(CommandLine, ReadsTheOptionsOfReaching) {
  const CommandLine line =
      parse({"-6v", "--retry", "2.5", "--reconnect", "--repeat", "0", "-c", "a", "--tls",
             "--cafile", "ca.pem", "--servername=rack", "--insecure", "--cert", "me.pem", "--key",
             "me.key", "::1", "81"});
  ASSERT_EQ(line.outcome, Outcome::run) << line.refusal;
  const ClientOptions& o = line.options;
  // `resolve` is set although --resolve is not on the line: choosing an address family with -6
  // turns it on, and the checks at the end of this test show the same for -4.
  EXPECT_TRUE(o.resolve && o.verbose && o.reconnect && o.tls && o.insecure);
  EXPECT_EQ(o.family, net::Family::v6);
  ASSERT_TRUE(o.retry);
  EXPECT_EQ(o.retry->span, std::chrono::milliseconds(2500));
  EXPECT_EQ(o.ca_file, "ca.pem");
  EXPECT_EQ(o.server_name, "rack");
  EXPECT_EQ(o.cert_file, "me.pem");
  EXPECT_EQ(o.key_file, "me.key");
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 81);

  const CommandLine plain = parse({"81"});
  EXPECT_FALSE(plain.options.resolve || plain.options.verbose || plain.options.tls);
  EXPECT_EQ(plain.options.family, net::Family::any);
  EXPECT_EQ(parse({"-4", "81"}).options.family, net::Family::v4);
  EXPECT_TRUE(parse({"-4", "81"}).options.resolve);
  EXPECT_TRUE(parse({"--resolve", "81"}).options.resolve);
}

// Accepted texts are digits with at most one point, where either side of the point may be empty
// but not both: ".5" and "2." pass, "." does not. Signs, exponents, spaces and "inf" are refused,
// as are zero and values past 999999999.
TEST(CommandLine, ReadsSeconds) {
  const struct {
    const char* text;
    // Zero can mean "refused" because no accepted text gives a span of zero. "0.0000001" is a
    // tenth of a microsecond and is expected as 1, rounded up, so that a tiny positive time does
    // not turn into none.
    long long micro;  // 0: refused
  } cases[] = {{"5", 5'000'000},  {"0.25", 250'000}, {".5", 500'000},
               {"2.", 2'000'000}, {"0.0000001", 1},  {"999999999", 999'999'999'000'000},
               {"0", 0},          {"0.0", 0},        {"-1", 0},
               {"1e3", 0},        {"", 0},           {".", 0},
               {"1.2.3", 0},      {"1000000000", 0}, {" 5", 0},
               {"inf", 0}};
  for (const auto& c : cases) {
    const CommandLine line = parse({"-t", c.text, "81"});
    if (c.micro == 0) {
      EXPECT_EQ(line.outcome, Outcome::refused) << c.text;
    } else {
      ASSERT_EQ(line.outcome, Outcome::run) << c.text;
      // The bare count is compared, so this relies on the span being kept in microseconds.
      EXPECT_EQ(line.options.timeout->span.count(), c.micro) << c.text;
    }
  }
}

// Arguments are read from left to right and the first one that settles the outcome wins. "--help"
// before "--bogus" gives help, since the unknown option is never reached; the other way round the
// line is refused. "-qh" shows that help also works inside a cluster of letters.
TEST(CommandLine, HelpAndVersionEndTheReading) {
  for (const std::vector<const char*>& args : std::vector<std::vector<const char*>>{
           {"-h"}, {"--help"}, {"81", "--help", "--bogus"}, {"-qh"}}) {
    EXPECT_EQ(parse(args).outcome, Outcome::help);
  }
  EXPECT_EQ(parse({"-V"}).outcome, Outcome::version);
  EXPECT_EQ(parse({"--version", "-x"}).outcome, Outcome::version);
  EXPECT_EQ(parse({"--bogus", "--help"}).outcome, Outcome::refused);
}

// --help is made from the parser's table: every option has a row of its own, beginning with its
// letter and its long name.
TEST(CommandLine, HelpHasALineForEveryOption) {
  const std::string help(help_text());
  // Keeps the loop below from passing for lack of rows: with an empty table it would check
  // nothing.
  EXPECT_GT(option_table().size, 30u);
  for (const Option& option : option_table()) {
    // An option without a letter carries '\0', which becomes an empty string here and selects
    // another layout below.
    const std::string letter = option.letter != '\0' ? std::string("-") + option.letter : "";
    // Letters alone share a line: "-4, -6".
    const std::string start =
        option.name.empty() ? "(-., )?" + letter : (letter.empty() ? "    " : letter + ", ") + "--";
    // For a letter q and a name quiet the pattern is two spaces, "-q, --quiet" and then a space,
    // comma or newline. Without a letter, four more spaces stand where "-q, " would be, so long
    // names line up. The closing class stops "--end" from being satisfied by the row of
    // "--end-line". Letters and names enter the pattern unescaped, so they must not contain
    // characters with a meaning in a regular expression.
    const std::regex own_line("(^|\n)  " + start + std::string(option.name) + "[ ,\n]");
    EXPECT_TRUE(std::regex_search(help, own_line)) << letter << " " << option.name;
  }
}

// The help fits a terminal of 80 columns, however the options' texts are written.
TEST(CommandLine, HelpFitsEightyColumns) {
  const std::string help(help_text());
  std::size_t start = 0;
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    // The newline is not part of the width, so a line of exactly 80 passes. The width is counted
    // in bytes, which equals columns as long as the help is plain ASCII.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

// The refusal quotes the spelling the user gave, so "-t" and "--connect-timeout" appear as typed
// with the same rule after them. In the cluster "-qx" only "-x" is named, and "--bogus=1" is
// reported as unknown without its value. A bad value is refused even where another part of the
// line is incomplete, as the --shard rows without a port show.
TEST(CommandLine, RefusesABadOptionNamingIt) {
  const struct {
    std::vector<const char*> args;
    const char* refusal;
  } cases[] = {
      {{"--bogus", "81"}, "unknown option '--bogus'"},
      {{"81", "-x"}, "unknown option '-x'"},
      {{"-qx", "81"}, "unknown option '-x'"},
      {{"--quiet=yes", "81"}, "option '--quiet' takes no value"},
      {{"--bogus=1", "81"}, "unknown option '--bogus'"},
      {{"81", "-t"}, "option '-t' needs a value"},
      {{"81", "--command"}, "option '--command' needs a value"},
      {{"-t", "0", "81"},
       "bad value '0' for option '-t': seconds are a number greater than 0 and at most "
       "999999999"},
      {{"-t", "1000000000", "81"},
       "bad value '1000000000' for option '-t': seconds are a number greater than 0 and at most "
       "999999999"},
      {{"--connect-timeout=soon", "81"},
       "bad value 'soon' for option '--connect-timeout': seconds are a number greater than 0 and "
       "at most 999999999"},
      {{"--hosts", "f", "--shard", "3/2"},
       "bad value '3/2' for option '--shard': K/N, whole numbers with 1 <= K <= N"},
      {{"--hosts", "f", "--shard", "1"},
       "bad value '1' for option '--shard': K/N, whole numbers with 1 <= K <= N"},
      {{"--shard", "1/2", "81"}, "option '--shard' needs --hosts"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.outcome, Outcome::refused) << c.refusal;
    EXPECT_EQ(line.refusal, c.refusal);
  }
}

}  // namespace

namespace {

TEST(CommandLine, ReadsTheProtocolOptions) {
  const CommandLine line =
      parse({"--eol", "crlf", "--end=OK\\r\\n", "--error", "ERR\\x21\\t\\\\", "--log",
             "session.log", "--timestamps", "-c", "AT", "--repeat", "0", "--interval=0.5", "81"});
  ASSERT_EQ(line.outcome, Outcome::run) << line.refusal;
  const ClientOptions& o = line.options;
  EXPECT_EQ(o.line_end, "\r\n");
  EXPECT_EQ(o.end_marker, "OK\r\n");
  EXPECT_EQ(o.error_marker, "ERR!\t\\");
  EXPECT_EQ(o.log, "session.log");
  EXPECT_TRUE(o.timestamps);
  // A repeat of 0 means no end, which differs from the option not being given: the optional must
  // hold 0 here and be empty in `plain` below.
  EXPECT_EQ(o.repeat, 0u);
  EXPECT_EQ(o.interval, std::chrono::milliseconds(500));

  const ClientOptions plain = parse({"81"}).options;
  EXPECT_EQ(plain.line_end, "");
  EXPECT_FALSE(plain.end_marker || plain.error_marker || plain.log || plain.repeat);
  // The interval has a default of one second even without --repeat, although giving --interval
  // without --repeat is refused.
  EXPECT_EQ(plain.interval, std::chrono::seconds(1));
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, const char*>>{
           {"none", ""}, {"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}}) {
    EXPECT_EQ(parse({"--eol", name, "81"}).options.line_end, bytes) << name;
  }
}

// Keys as a terminal sends them, and the interrupt's bytes as they are.
TEST(CommandLine, ReadsTheKeysOfATerminal) {
  EXPECT_EQ(parse({"81"}).options.escape_key, '\x1d');
  // Caret notation flips bit 0x40 of the character: ']' is 0x5d and gives 0x1d, 'A' is 0x41 and
  // gives 0x01, '?' is 0x3f and gives 0x7f. A single printable character stands for itself, and
  // "none" is stored as '\0'.
  for (const auto& [given, key] : std::vector<std::pair<const char*, char>>{
           {"^]", '\x1d'}, {"^A", '\x01'}, {"^?", '\x7f'}, {"~", '~'}, {"none", '\0'}}) {
    EXPECT_EQ(parse({"--escape-key", given, "81"}).options.escape_key, key) << given;
  }
  // Lower case after the caret is not folded to upper case, and neither two plain characters, a
  // space nor an empty text is a key.
  for (const char* refused : {"^a", "ab", " ", ""}) {
    EXPECT_EQ(parse({"--escape-key", refused, "81"}).outcome, Outcome::refused) << refused;
  }
  EXPECT_EQ(parse({"--interrupt", "\\xff\\xf4", "81"}).options.interrupt, "\xff\xf4");
  EXPECT_EQ(parse({"81"}).options.pass_keys, "");
  EXPECT_EQ(parse({"--pass-keys", "?!", "81"}).options.pass_keys, "?!");
  // "none" is the way to ask for no keys, and gives the same empty text as leaving the option out;
  // an empty value is refused below.
  EXPECT_EQ(parse({"--pass-keys", "none", "81"}).options.pass_keys, "");
  for (const char* refused : {"? ", "\t", ""}) {
    EXPECT_EQ(parse({"--pass-keys", refused, "81"}).outcome, Outcome::refused) << refused;
  }
}

// The pattern "^OK( |$)" wants a space or the end of the line after OK, which lets "OK MPD 0.23.5"
// end an answer but not "OKAY". --end with \x00 is accepted only in company with --binary; the
// refusal table further down has the same kind of marker without it.
TEST(CommandLine, ReadsTheOptionsOfRealProtocols) {
  const CommandLine line = parse({"--greeting", "--end-line", "^OK( |$)", "--error-line=^ACK ",
                                  "--no-redirect", "--telnet", "--binary", "--end", "\\x00", "81"});
  ASSERT_EQ(line.outcome, Outcome::run) << line.refusal;
  const ClientOptions& o = line.options;
  // `redirects` is stored in the positive sense, so --no-redirect clears it and the default is
  // true.
  EXPECT_TRUE(o.greeting && !o.redirects && o.telnet && o.binary);
  ASSERT_TRUE(o.end_line && o.error_line);
  EXPECT_TRUE(o.end_line->found_in("OK MPD 0.23.5"));
  EXPECT_FALSE(o.end_line->found_in("OKAY"));
  EXPECT_TRUE(o.error_line->found_in("ACK [5@0] {} unknown command"));
  // Built by length, because comparing with the literal "\0" would stop at the zero byte and
  // expect an empty string.
  EXPECT_EQ(o.end_marker, std::string(1, '\0'));  // a zero byte, with --binary
  EXPECT_EQ(o.line_end, "\r\n");                  // telnet's own, unless --eol says otherwise
  EXPECT_EQ(parse({"--telnet", "--eol", "lf", "81"}).options.line_end, "\n");
  EXPECT_EQ(parse({"--eol", "\\x1a", "81"}).options.line_end, "\x1a");
  EXPECT_EQ(parse({"--eol", "END\\n", "81"}).options.line_end, "END\n");
}

// A profile sets options as if they came first; those given beside it take their place.
TEST(CommandLine, AProfileSetsItsOptionsAndTheOthersTakeTheirPlace) {
  const ClientOptions mpd = parse({"81", "--profile", "mpd"}).options;
  EXPECT_EQ(mpd.line_end, "\n");
  EXPECT_TRUE(mpd.greeting);
  ASSERT_TRUE(mpd.end_line && mpd.error_line);
  EXPECT_TRUE(mpd.end_line->found_in("OK MPD 0.23.5") && mpd.end_line->found_in("OK"));
  EXPECT_FALSE(mpd.end_line->found_in("OKAY"));
  EXPECT_TRUE(mpd.error_line->found_in("ACK [5@0] {} unknown command \"bogus\""));
  // --eol stands before --profile and still wins over the profile's value, so precedence does not
  // follow the order of the arguments.
  const ClientOptions smtp = parse({"--eol", "lf", "--profile=smtp", "81"}).options;
  EXPECT_EQ(smtp.line_end, "\n");
  EXPECT_FALSE(smtp.redirects);
  ASSERT_TRUE(smtp.end_line && smtp.error_line);
  // SMTP marks the last line of a reply with a space after the code and earlier lines with a
  // hyphen. The rule must therefore take "250 OK" and a bare "354" but leave "250-first line"
  // open, or a reply of several lines would be cut after its first.
  EXPECT_TRUE(smtp.end_line->found_in("250 OK") && smtp.end_line->found_in("354"));
  EXPECT_FALSE(smtp.end_line->found_in("250-first line"));
  EXPECT_TRUE(smtp.error_line->found_in("500 Error: command not recognized"));
  EXPECT_FALSE(smtp.error_line->found_in("250 OK"));
  const ClientOptions openocd = parse({"--profile", "openocd", "81"}).options;
  // The same byte, 0x1a, ends a command on its way out and an answer on its way back.
  EXPECT_EQ(openocd.line_end, "\x1a");
  EXPECT_EQ(openocd.end_marker, "\x1a");
  const ClientOptions at = parse({"--profile", "at", "81"}).options;
  ASSERT_TRUE(at.error_line);
  EXPECT_TRUE(at.error_line->found_in("+CME ERROR: 10") && at.error_line->found_in("ERROR"));
  const ClientOptions memcached = parse({"--profile", "memcached", "81"}).options;
  ASSERT_TRUE(memcached.end_line && memcached.error_line);
  for (const char* last : {"END", "STORED", "VERSION 1.6.18", "42", "DELETED"}) {
    EXPECT_TRUE(memcached.end_line->found_in(last)) << last;
  }
  EXPECT_TRUE(memcached.error_line->found_in("CLIENT_ERROR bad command line format"));
  // A VALUE line announces data that is still to come, so taking it for the end would cut the
  // answer before the data and its closing END.
  EXPECT_FALSE(memcached.end_line->found_in("VALUE k 0 5"));
  // A list on the command line takes the place of the profile's: vty's pager rule is not kept
  // beside the user's own answer, nor its shapes judged before the user's.
  const ClientOptions vty = parse({"--profile", "vty", "--answer", "NEVER$=x", "81"}).options;
  // The count shows that the list was replaced and not appended to, and it must be asserted before
  // the first element is read. The part of --answer before the equals sign is the pattern for the
  // prompt.
  ASSERT_EQ(vty.replies.size(), 1u);
  EXPECT_TRUE(vty.replies[0].prompt->found_in("NEVER"));
  const ClientOptions pop3 = parse({"--profile", "pop3", "--shape", "none=^NOOP", "81"}).options;
  ASSERT_EQ(pop3.shapes.size(), 1u);
  EXPECT_EQ(pop3.shapes[0].first, Shape::none);
}

// A profile alone frames the answers exactly, whatever its options: the output does not depend
// on how the network cut the bytes.
TEST(CommandLine, AProfileAloneFramesExactly) {
  // Both lines end up with the same line ending and neither sets an end marker. The difference in
  // framed() can therefore only come from a profile having been used.
  const ProfileFinder find = profiles_of({{"lf", "eol lf\n"}});
  EXPECT_TRUE(framed(parse({"--profile", "lf", "81"}, find).options));
  EXPECT_FALSE(framed(parse({"--eol", "lf", "81"}).options));
}

// Covers bad values and good options whose companion is missing. A --profile item with a slash is
// read as a path, hence "../smtp" fails on the file, while ".hidden" is judged as a name. "smtp,"
// has an empty second item, which is what gets quoted. "-64" must give the same refusal as "-4"
// "-6".
TEST(CommandLine, RefusesBadProtocolOptions) {
  const std::string marker_rule =
      "a text that is not empty and holds no zero byte, with the escapes \\r \\n \\t \\\\ and "
      "\\xHH";
  // `refusal` is a std::string because some rows are put together at run time. The row for the
  // profile "http" lists the shipped profiles by name in order, so adding or removing one means
  // changing that row.
  const struct {
    std::vector<const char*> args;
    std::string refusal;
  } cases[] = {
      {{"--eol", "\\q", "81"},
       "bad value '\\q' for option '--eol': none, lf, crlf, cr, or a text with the escapes \\r "
       "\\n \\t \\\\ and \\xHH"},
      {{"--end-line", "(OK", "81"},
       "bad value '(OK' for option '--end-line': a regular expression, as ECMAScript writes "
       "them: missing )"},
      {{"--error-line=[", "81"},
       "bad value '[' for option '--error-line': a regular expression, as ECMAScript writes "
       "them: missing ]"},
      {{"--end-line", "^(.)\\1$", "81"},
       "bad value '^(.)\\1$' for option '--end-line': a regular expression, as ECMAScript writes "
       "them: back-references cannot be judged in linear time"},
      {{"--shape", "stream=^watch", "81"}, "option '--shape' with 'stream' needs -t"},
      {{"--profile", "http", "81"},
       "bad value 'http' for option '--profile': no profile of that name in " + shipped_profiles() +
           "; there: at, beanstalkd, ftp, haproxy, imap, memcached, mpd, openocd, pop3, qemu, "
           "redis, scpi, shell, smtp, tor, uboot, vty ('cmdcon --profiles' says what each is for)"},
      {{"--profile", "../smtp", "81"},
       "bad value '../smtp' for option '--profile': cannot read ../smtp: No such file or "
       "directory"},
      {{"--profile", ".hidden", "81"},
       "bad value '.hidden' for option '--profile': a profile's name has letters, digits, '-', "
       "'_' and '.', and no '.' first"},
      {{"--profile", "smtp,", "81"},
       "bad value '' for option '--profile': a profile's name or a file's path"},
      {{"--end", "", "81"}, "bad value '' for option '--end': " + marker_rule},
      {{"--end", "OK\\", "81"}, "bad value 'OK\\' for option '--end': " + marker_rule},
      {{"--error", "\\x4", "81"}, "bad value '\\x4' for option '--error': " + marker_rule},
      {{"--error", "\\q", "81"}, "bad value '\\q' for option '--error': " + marker_rule},
      {{"--end", "a\\x00", "81"}, "bad value 'a\\x00' for option '--end': " + marker_rule},
      {{"--error", "\\x00", "81"}, "bad value '\\x00' for option '--error': " + marker_rule},
      {{"--repeat", "-1", "-c", "a", "81"},
       "bad value '-1' for option '--repeat': a whole number from 0 to 999999999999999999, 0 for "
       "no end"},
      {{"--repeat", "1000000000000000000", "-c", "a", "81"},
       "bad value '1000000000000000000' for option '--repeat': a whole number from 0 to "
       "999999999999999999, 0 for no end"},
      {{"--timestamps", "81"}, "option '--timestamps' needs --log"},
      // Nothing is judged line by line, so nothing would ever be counted or blocked.
      {{"--count-line", "1=^X", "81"},
       "option '--count-line' needs --end-line, --error-line or a shape judged by lines (block, "
       "tagged)"},
      {{"--dot-block", "^X", "81"},
       "option '--dot-block' needs --end-line, --error-line or a shape judged by lines (block, "
       "tagged)"},
      {{"--repeat", "3", "81"}, "option '--repeat' needs -c"},
      {{"--interval", "1", "-c", "a", "81"}, "option '--interval' needs --repeat"},
      {{"--log=", "81"}, "bad value '' for option '--log': the name of a file"},
      {{"--retry", "0", "81"},
       "bad value '0' for option '--retry': seconds are a number greater than 0 and at most "
       "999999999"},
      {{"--reconnect", "-c", "a", "81"}, "option '--reconnect' needs --repeat"},
      {{"-4", "-6", "81"}, "options '-4' and '-6' exclude each other"},
      {{"-64", "81"}, "options '-4' and '-6' exclude each other"},
      {{"--cafile", "ca.pem", "81"}, "option '--cafile' needs --tls"},
      {{"--servername", "rack", "81"}, "option '--servername' needs --tls"},
      {{"--insecure", "81"}, "option '--insecure' needs --tls"},
      {{"--cert", "me.pem", "81"}, "option '--cert' needs --tls"},
      {{"--tls", "--key", "me.key", "81"}, "option '--key' needs --cert"},
      {{"--tls", "--cafile=", "81"}, "bad value '' for option '--cafile': the name of a file"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.outcome, Outcome::refused) << c.refusal;
    EXPECT_EQ(line.refusal, c.refusal);
  }
}

// Several profiles apply in order, each over the one before; the command line over them all.
TEST(CommandLine, ProfilesApplyInOrderAndTheCommandLineLast) {
  // Profile b follows a, so its "eol lf" replaces a's crlf, while a's end-line and no-redirect
  // survive because b does not mention them. The blank line and the indented comment in b must be
  // skipped. With b and a given in two separate --profile options, only a applies and the line
  // ending is crlf again.
  const ProfileFinder find = profiles_of({{"a", "# A\neol crlf\nend-line ^OK$\nno-redirect\n"},
                                          {"b", "\n  # b's own\neol lf\ngreeting\n"}});
  const CommandLine both = parse({"--profile", "a,b", "81"}, find);
  ASSERT_EQ(both.outcome, Outcome::run) << both.refusal;
  EXPECT_EQ(both.options.line_end, "\n");
  EXPECT_TRUE(both.options.greeting && both.options.profiled && both.options.end_line);
  EXPECT_FALSE(both.options.redirects);
  // --no-greeting comes before the profiles and --eol after them, and both override what b sets.
  const CommandLine over = parse({"--no-greeting", "--profile", "a,b", "--eol=cr", "81"}, find);
  EXPECT_EQ(over.options.line_end, "\r");
  EXPECT_FALSE(over.options.greeting);
  // The last --profile is the one that applies, as before several could be named.
  EXPECT_EQ(parse({"--profile", "b", "--profile", "a", "81"}, find).options.line_end, "\r\n");
  // --profiles, like --help, ends the reading before any profile is looked for.
  EXPECT_EQ(parse({"--profile", "nowhere", "--profiles"}, find).outcome, Outcome::profiles);
}

// A bad line names its file and line; the reason is the command line's for the same option.
TEST(CommandLine, ABadProfileLineIsRefusedWithItsFileAndLine) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"# x\neol crlf\n\nend-lin ^OK$\n", "x.p:4: unknown option '--end-lin'"},
      {"end-line (OK\n",
       "x.p:1: bad value '(OK' for option '--end-line': a regular expression, as ECMAScript "
       "writes them: missing )"},
      {"end-line\n", "x.p:1: option '--end-line' needs a value"},
      {"greeting yes\n", "x.p:1: option '--greeting' takes no value"},
      {"profile smtp\n", "x.p:1: a profile cannot hold '--profile'"},
      {"help\n", "x.p:1: a profile cannot hold '--help'"},
      {"--eol lf\n", "x.p:1: not an option's name: '--eol'"},
      // What to send, which secret to read and where to write are the user's, never a
      // profile's.
      {"command X\n",
       "x.p:1: a profile cannot hold '--command': a profile says how a protocol "
       "frames its answers, not what to send, which secret to read or where to "
       "write"},
      {"password-env HOME\n",
       "x.p:1: a profile cannot hold '--password-env': a profile says how "
       "a protocol frames its answers, not what to send, which secret to "
       "read or where to write"},
      {"log /tmp/x\n",
       "x.p:1: a profile cannot hold '--log': a profile says how a protocol "
       "frames its answers, not what to send, which secret to read or where to "
       "write"},
      // A file that is no profile at all is not shown: only where it was refused.
      {"root:x:0:0:root:/root:/bin/bash\x1b[2J\n", "x.p:1: not an option's name"},
      {"end-line " + std::string(100, 'a') + "(\n",
       "x.p:1: bad value '" + std::string(80, 'a') +
           "...' for option '--end-line': a regular expression, as ECMAScript writes them: "
           "missing )"},
  };
  for (const auto& c : cases) {
    // Each text is served under the name "x", which is why the expected refusals begin with
    // "x.p:".
    const CommandLine line = parse({"--profile", "x", "81"}, profiles_of({{"x", c.text}}));
    // A profile that was found but holds a bad line has an outcome of its own. A --profile value
    // that leads to no profile is plain `refused`, as in the table of bad protocol options.
    EXPECT_EQ(line.outcome, Outcome::profile_refused) << c.text;
    EXPECT_EQ(line.refusal, c.refusal);
  }
}

// Every shipped profile is read without a refusal, and says what it is for.
TEST(CommandLine, EveryShippedProfileIsRead) {
  const std::vector<ListedProfile> shipped = list_profiles({shipped_profiles()});
  // A lower bound guards against an empty or wrong directory, where the loop would pass without
  // checking anything, and lets new profiles be added without a change here.
  EXPECT_GE(shipped.size(), 13U);
  for (const ListedProfile& profile : shipped) {
    // The name's buffer belongs to `shipped`, which outlives `line`. The default finder looks in
    // the same directory the list was made from, so each listed name should be found again.
    const CommandLine line = parse({"--profile", profile.name.c_str(), "81"});
    EXPECT_EQ(line.outcome, Outcome::run) << profile.name << ": " << line.refusal;
    EXPECT_FALSE(profile.description.empty()) << profile.name;
  }
}

}  // namespace
