// The client's options. A row's binder stores its value where ClientOptions keeps it; its rules
// say the rest.
#include "client/process/option_table.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "client/process/command_line.h"

namespace {

// Holds every option as a row of one constant array, with its names, its help, the binder that
// stores its value and the rules that tie it to other options. A binder turns the value's text
// into a field of the command line and answers false when the text will not do; the reader then
// refuses the line with the row's value rule. The functions at the end find rows and hand out
// pointers into the array. A row's place in it is also its mark among the options given, so the
// marks mean something only against this same array.
constexpr std::string_view seconds_rule =
    "seconds are a number greater than 0 and at most 999999999";
// Shared by the rows whose binder calls marker(), --command-prefix and --interrupt as well as
// --end and --error, so a change to what marker() takes must be told here once.
constexpr std::string_view marker_rule =
    "a text that is not empty and holds no zero byte, with the escapes \\r \\n \\t \\\\ and "
    "\\xHH";
constexpr std::string_view pattern_rule = "a regular expression, as ECMAScript writes them";
constexpr std::string_view file_rule = "the name of a file";
constexpr std::string_view shape_value_rule =
    "SHAPE=REGEX: line, none, closed, block, resp, tagged, oneline or stream, then a regular "
    "expression for the commands";
constexpr std::string_view count_value_rule =
    "FIELD=REGEX: the field that holds the count (1 the first, -1 the last), then a regular "
    "expression for the header lines";
constexpr std::string_view data_count_value_rule =
    "FIELD=REGEX: the field that holds the count (1 the first, -1 the last), then a regular "
    "expression for the commands";

using Pattern = std::shared_ptr<const LinePattern>;

// A line pattern, compiled once; nothing, with the reason in the line, when it is none.
Pattern compiled(CommandLine& line, std::string_view text) {
  // A bad expression is caught here and becomes a refused value. The reader puts the message kept
  // in value_refusal after the row's value rule, so the user sees both what is wanted and what is
  // wrong with the text given.
  try {
    return std::make_shared<const LinePattern>(text);
  } catch (const PatternError& failure) {
    line.value_refusal = failure.what();
    return nullptr;
  }
}

// The binders: each stores one kind of value into one field of the options.

template <CommandLineOutcome outcome>
bool reading_ends(CommandLine& line, std::string_view) {
  // The value itself is good, so the binder answers true. It is the changed outcome that makes the
  // reader stop: in "--help --nonsense" the second argument is not reached and so not refused.
  line.outcome = outcome;
  return true;
}

// The field is a template argument, so that each row gets a plain function of the one binder
// signature. `value` is false for options that turn something off: --no-greeting and
// --no-redirect.
template <bool ClientOptions::*field, bool value = true>
bool flag(CommandLine& line, std::string_view) {
  // The text is not looked at, which lets the reader run this with an empty value for an implied
  // option, as -c does with --quiet.
  line.options.*field = value;
  return true;
}

template <std::optional<TimeLimit> ClientOptions::*field>
bool time_limit(CommandLine& line, std::string_view value) {
  // A bad value overwrites the field with nothing, even one set by an earlier --timeout. That does
  // no harm to a run, as the false below refuses the whole line.
  line.options.*field = seconds(value);
  return (line.options.*field).has_value();
}

// A name (a file's, a variable's, a host's), which is not empty.
template <std::optional<std::string_view> ClientOptions::*field>
bool name(CommandLine& line, std::string_view value) {
  // Only a view is stored, so the characters of the argument must live as long as the options do.
  line.options.*field = value;
  return !value.empty();
}

// The option given again replaces the earlier pattern, where --shape, --answer and the counts add
// to a list. A null pattern means that none is set, so it can also serve as the sign of a refusal
// here.
template <Pattern ClientOptions::*field>
bool pattern(CommandLine& line, std::string_view value) {
  line.options.*field = compiled(line, value);
  return line.options.*field != nullptr;
}

// A marker, whose text as given is kept for the refusal of a zero byte without --binary.
template <std::optional<std::string> ClientOptions::*field, std::string_view CommandLine::*given>
bool marker_of(CommandLine& line, std::string_view value) {
  line.options.*field = marker(value);
  // Kept even when the marker is refused, and replaced together with it when the option is given
  // again, so that the text and the marker belong to the same argument.
  line.*given = value;
  return (line.options.*field).has_value();
}

// As marker_of, but for texts whose form as given is not needed later, so that nothing but the
// field is stored.
template <std::optional<std::string> ClientOptions::*field>
bool escaped(CommandLine& line, std::string_view value) {
  line.options.*field = marker(value);
  return (line.options.*field).has_value();
}

bool pass_keys_of(CommandLine& line, std::string_view value) {
  // The optional is asked, not the string: an empty set of keys is a value that can be stored, and
  // must not be taken for a refusal.
  const std::optional<std::string> keys = keys_of(value);
  line.options.pass_keys = keys.value_or(std::string());
  return keys.has_value();
}

bool escape_key_of(CommandLine& line, std::string_view value) {
  // Here too the optional decides. A zero byte is stored both for a refused text and for a key
  // that is itself zero, so the field alone could not tell the two apart.
  const std::optional<char> key = key_of(value);
  line.options.escape_key = key.value_or('\0');
  return key.has_value();
}

// `least` is the smallest count the option takes. A count of 0 passes for --repeat, whose least is
// 0, and is refused for --parallel, whose least is 1.
template <std::optional<std::uint64_t> ClientOptions::*field, std::uint64_t least>
bool count_of(CommandLine& line, std::string_view value) {
  const std::optional<std::uint64_t> counted = count(value);
  line.options.*field = counted;
  return counted && *counted >= least;
}

// Each use adds a pair to the list, in the order given. With "-1=^SIZE " the pair is the field -1
// and the compiled pattern "^SIZE ".
template <std::vector<std::pair<int, Pattern>> ClientOptions::*list>
bool field_rule_of(CommandLine& line, std::string_view value) {
  const std::optional<FieldRule> rule = field_rule(value);
  // There are two ways to get null: a text that is no FIELD=REGEX, which leaves value_refusal as
  // it was, and a bad expression, which puts its reason there. When `lines` is not null, `rule`
  // surely holds a value, and the line that stores the pair counts on that.
  Pattern lines = rule ? compiled(line, rule->pattern) : nullptr;
  if (lines == nullptr) {
    return false;
  }
  (line.options.*list).emplace_back(rule->field, std::move(lines));
  return true;
}

// -4 and -6 write the same field, so the later one would win. The row of -4 excludes "-6" for that
// reason, and both imply --resolve.
template <net::Family family>
bool family_of(CommandLine& line, std::string_view) {
  line.options.family = family;
  return true;
}

// For options that gather a list. Entries in `given` replace the whole list of `profiled` and are
// not added to it: two --answer rules there and one here leave one. With none given, the list of
// `profiled` stays. The parameter is `auto` because the lists hold different types.
template <auto list>
void given_list(ClientOptions& profiled, const ClientOptions& given) {
  if (!(given.*list).empty()) {
    profiled.*list = given.*list;
  }
}

// Commands gather in the order of their -c options. An empty one is taken as well, unlike the
// value of name(), and the views need the arguments to stay alive.
bool command(CommandLine& line, std::string_view value) {
  line.options.commands.push_back(value);
  return true;
}

bool line_end_of(CommandLine& line, std::string_view value) {
  // An empty line end is a value of its own, so the refusal is told by the optional and not by an
  // empty string.
  const std::optional<std::string> bytes = line_end(value);
  line.options.line_end = bytes.value_or("");
  return bytes.has_value();
}

// Rules are kept in the order given, each with its compiled prompt, the text to send and the line
// end to send after it.
bool reply_of(CommandLine& line, std::string_view value) {
  const std::optional<ReplyRuleText> rule = reply_rule(value);
  // A null prompt covers both a text that does not split and a bad expression, so past the check
  // below `rule` can be read without another test.
  Pattern prompt = rule ? compiled(line, rule->prompt) : nullptr;
  if (prompt == nullptr) {
    return false;
  }
  line.options.replies.push_back({std::move(prompt), rule->text, rule->line_end});
  return true;
}

// Works as reply_of does: split the text, compile its expression, and add the pair only when both
// succeed, so that no shape is ever listed without a pattern.
bool shape_of(CommandLine& line, std::string_view value) {
  const std::optional<ShapeRuleText> rule = shape_rule(value);
  Pattern commands = rule ? compiled(line, rule->pattern) : nullptr;
  if (commands == nullptr) {
    return false;
  }
  line.options.shapes.emplace_back(rule->shape, std::move(commands));
  return true;
}

bool interval_of(CommandLine& line, std::string_view value) {
  // The field is a bare span and not an optional, so there is no "nothing" to store: a refused
  // value leaves the interval as it was.
  const std::optional<TimeLimit> limit = seconds(value);
  if (limit) {
    line.options.interval = limit->span;
  }
  return limit.has_value();
}

bool shard_of(CommandLine& line, std::string_view value) {
  line.options.shard = shard(value);
  return line.options.shard.has_value();
}

bool profile_of(CommandLine& line, std::string_view value) {
  // Only the text is kept, and a second --profile replaces the first. No file is opened here, so a
  // profile that does not exist is not noticed by this binder.
  line.profile_value = value;
  return !value.empty();
}

// Starting points for the rules of the rows: `user` has the defaults, `protocol` is marked by
// in_profiles(), and `reading` has a profile place of its own. Calls such as
// protocol.framing().needing(...) make a new value, as the constants cannot change, so a row's
// additions stay with that row.
constexpr OptionRules user{};
constexpr OptionRules protocol = OptionRules{}.in_profiles();
constexpr OptionRules reading = [] {
  OptionRules rules;
  rules.profile = ProfilePlace::reading;
  return rules;
}();

using O = ClientOptions;
using Line = CommandLine;
using Outcome = CommandLineOutcome;

// The order of the rows is the order of --help, and a row with empty help is shown together with
// the one above it, so -6 must stay right after -4. Rules name other options without dashes, as in
// "quiet", or as a dash and a letter where a row has no long name, as in "-6". A misspelt name
// still compiles: it finds no row, and an implies or undoes rule then has no effect. Rows that
// gather a list and may stand in profiles end with given_list for that same list.
constexpr Option options[] = {
    {'h', "help", "", "show this help and end", reading_ends<Outcome::help>, {}, reading},
    {'V', "version", "", "show the version and end", reading_ends<Outcome::version>, {}, reading},
    {'w', "connect-timeout", "S", "wait at most S seconds for the connection",
     time_limit<&O::connect_timeout>, seconds_rule, protocol},
    {'t', "timeout", "S",
     "wait at most S seconds for each next part of an answer, or for the server to take more of "
     "a command; an answer whose data keeps coming for S seconds without its end ends too",
     time_limit<&O::timeout>, seconds_rule, protocol},
    {'q', "quiet", "",
     "answers only: no banner, no prompts; each answer without its final \"Ok\" and ending in a "
     "line feed; failures on standard error",
     flag<&O::quiet>},
    {'c',
     "command",
     "CMD",
     "run CMD instead of reading standard input; may be given again, for commands run in order; "
     "implies --quiet",
     command,
     {},
     user.implying("quiet")},
    {'e',
     "exit-on-error",
     "",
     "stop after the first error answer: \"Syntax error\", or one that ends with the --error TEXT",
     flag<&O::exit_on_error>,
     {},
     protocol},
    {'\0', "eol", "none|lf|crlf|cr|TEXT",
     "end every command sent with this line end (default none)", line_end_of,
     "none, lf, crlf, cr, or a text with the escapes \\r \\n \\t \\\\ and \\xHH", protocol},
    {'\0', "command-prefix", "TEXT",
     "put TEXT before every command sent, in the same send (a control protocol's fixed prefix); "
     "the log and JSON have the command as sent",
     escaped<&O::command_prefix>, marker_rule, protocol},
    {'\0', "interrupt", "TEXT",
     "at a terminal, Ctrl-C while an answer is awaited sends TEXT to the server, as it is, and "
     "the answer is awaited on (the vty profile: telnet's interrupt)",
     escaped<&O::interrupt>, marker_rule, protocol},
    {'\0', "pass-keys", "KEYS",
     "at a terminal, each of KEYS sends the line typed so far and the key, with no line end, "
     "and the line is back to finish once the device draws it again (the vty profile: ?)",
     pass_keys_of, "printable characters other than a blank, or none", protocol},
    {'\0', "escape-key", "KEY",
     "at a terminal, KEY hands the keyboard to the device, every key sent as typed, until KEY "
     "again (default ^], as telnet's; none for no such key)",
     escape_key_of, "^X for a control key, one printable character, or none", user},
    {'\0', "end", "TEXT",
     "an answer ends when it ends with TEXT, in place of \"Ok\"; the prompts are then \"> \"",
     marker_of<&O::end_marker, &Line::end_text>, marker_rule, protocol.framing()},
    {'\0', "error", "TEXT",
     "an answer that ends with TEXT is an error answer, in place of \"Syntax error\"",
     marker_of<&O::error_marker, &Line::error_text>, marker_rule, protocol.framing()},
    {'\0', "end-line", "REGEX",
     "an answer ends with a whole line that matches REGEX (ECMAScript, with no back-references "
     "or lookaround), in place of \"Ok\"; prompts are \"> \"",
     pattern<&O::end_line>, pattern_rule, protocol.framing()},
    {'\0', "error-line", "REGEX",
     "an answer that ends with a line that matches REGEX is an error answer",
     pattern<&O::error_line>, pattern_rule, protocol.framing()},
    {'\0', "error-match", "REGEX",
     "an answer that holds a line that matches REGEX, wherever it stands, is an error answer",
     pattern<&O::error_match>, pattern_rule, protocol.framing()},
    {'\0', "warning-match", "REGEX",
     "a line that matches REGEX is a warning, which makes no error answer though --error-match "
     "matches it too",
     pattern<&O::warning_match>, pattern_rule, protocol.framing().needing("error-match")},
    {'\0', "prompt", "REGEX",
     "an answer ends when its last line, not yet ended, matches REGEX: the server's prompt, "
     "which is then the prompt; in place of \"Ok\"",
     pattern<&O::prompt_line>, pattern_rule, protocol.framing()},
    {'\0', "answer", "REGEX=TEXT",
     "when the last line, not yet ended, matches REGEX inside an answer, send TEXT and its line "
     "end (none if TEXT ends in \\c) and go on: a pager, a login",
     reply_of,
     "REGEX=TEXT: a regular expression, then after the last \"=\" a text with the escapes "
     "\\r \\n \\t \\\\ and \\xHH, ending in \\c to send no line end",
     protocol.framing(), given_list<&O::replies>},
    {'\0', "password-file", "FILE",
     "send FILE's first line at a password prompt (the next line at the next prompt); never "
     "shown or logged",
     name<&O::password_file>, file_rule, user.framing().excluding("password-env")},
    {'\0', "password-env", "NAME", "the same, from the environment variable NAME",
     name<&O::password_env>, "the name of an environment variable", user.framing()},
    {'\0', "password-prompt", "REGEX", "the password prompt: '[Pp]assword: ?$' unless given",
     pattern<&O::password_prompt>, pattern_rule, protocol.framing()},
    {'\0',
     "strip-echo",
     "",
     "leave out the server's echo of each command, with the control sequences that redraw it",
     flag<&O::strip_echo>,
     {},
     protocol.framing()},
    {'\0', "data-after", "REGEX",
     "an answer whose last line matches REGEX opens data: the lines that follow are sent as they "
     "are, empty ones too, with no answer awaited, up to a line \".\"",
     pattern<&O::data_reply>, pattern_rule, protocol.framing()},
    {'\0', "event-line", "REGEX",
     "a line that matches REGEX is the server's own, no answer's: shown apart as it comes "
     "(anchor it: ^650 )",
     pattern<&O::event_line>, pattern_rule, protocol.framing()},
    {'\0', "dot-block", "REGEX",
     "a line that matches REGEX opens a block of lines, taken unjudged, up to a line \".\"; with "
     "--end-line",
     pattern<&O::dot_block>, pattern_rule, protocol.framing().needing(needs_lines)},
    {'\0',
     "send-empty",
     "",
     "send an empty line as a command; else it prompts again",
     flag<&O::send_empty>,
     {},
     protocol},
    {'\0',
     "send-quit",
     "",
     "send \"quit\" as a command, for a server that has one (the qemu profile); else it ends the "
     "run, and Ctrl-D or the end of input does that",
     flag<&O::send_quit>,
     {},
     protocol},
    {'\0', "shape", "SHAPE=REGEX",
     "frame the answers to the commands that match REGEX: line (by the end rules), none (no "
     "answer), closed (the server closes), block (a status line, then up to a line \".\" unless "
     "it is an error line), resp (one element of redis's protocol), tagged (behind a tag of "
     "cmdcon's, up to the line that begins with it), oneline (the next line, whatever it says), "
     "stream (all that comes until -t passes, a normal end)",
     shape_of, shape_value_rule, protocol.framing(), given_list<&O::shapes>},
    {'\0', "count-line", "FIELD=REGEX",
     "a line that matches REGEX announces a body of as many bytes as its FIELD says (1 the "
     "first, -1 the last), taken whole and unjudged; with --end-line",
     field_rule_of<&O::count_lines>, count_value_rule, protocol.framing().needing(needs_lines),
     given_list<&O::count_lines>},
    {'\0', "data-count", "FIELD=REGEX",
     "a command that matches REGEX, given without its data, is followed by data of as many bytes "
     "as its FIELD says: the next lines, then its answer",
     field_rule_of<&O::data_counts>, data_count_value_rule, protocol, given_list<&O::data_counts>},
    {'\0',
     "greeting",
     "",
     "read the server's greeting before the first command",
     flag<&O::greeting>,
     {},
     protocol.framing()},
    {'\0',
     "no-greeting",
     "",
     "read no greeting, where a profile reads one",
     flag<&O::greeting, false>,
     {},
     protocol.undoing("greeting")},
    {'\0',
     "no-redirect",
     "",
     "send a \">\" as part of the command; redirect nothing",
     flag<&O::redirects, false>,
     {},
     protocol},
    {'\0',
     "telnet",
     "",
     "speak telnet: negotiation and the server's echo are taken out; the line end is crlf unless "
     "--eol says",
     flag<&O::telnet>,
     {},
     protocol.framing()},
    {'\0', "binary", "", "keep the zero bytes of the answers", flag<&O::binary>, {}, protocol},
    {'\0', "profile", "NAME[,NAME]...",
     "the options of a protocol, from its profile file (a NAME with a / is a file's path); later "
     "ones and the options given override earlier ones",
     profile_of, "a profile's name or a file's path", reading.framing()},
    {'\0',
     "profiles",
     "",
     "list the profiles found, and where, and end",
     reading_ends<Outcome::profiles>,
     {},
     reading},
    {'\0',
     "json",
     "",
     "write a JSON object for each answer on standard output, and nothing else; implies --quiet",
     flag<&O::json>,
     {},
     user.implying("quiet")},
    {'\0', "log", "FILE", "append a transcript of the session to FILE", name<&O::log>, file_rule,
     user.not_beside("hosts")},
    {'\0',
     "timestamps",
     "",
     "with --log: begin each line of it with the local time",
     flag<&O::timestamps>,
     {},
     user.needing("log")},
    {'\0', "repeat", "N", "run the -c commands N times over, 0 for no end", count_of<&O::repeat, 0>,
     "a whole number from 0 to 999999999999999999, 0 for no end",
     user.needing("command").not_beside("hosts")},
    {'\0', "interval", "S", "with --repeat: wait S seconds between rounds (default 1)", interval_of,
     seconds_rule, user.needing("repeat")},
    {'\0',
     "reconnect",
     "",
     "with --repeat: a round whose connection is lost or cannot be made is reported, and the "
     "next connects anew",
     flag<&O::reconnect>,
     {},
     user.needing("repeat")},
    {'\0',
     "connection-per-command",
     "",
     "each command on a connection of its own, made as its line is read, for a server that "
     "answers one command and closes; a failure ends the run",
     flag<&O::connection_per_command>,
     {},
     protocol.not_beside("hosts")},
    {'\0', "resolve", "",
     "HOST may be a name (looked up) or an IPv6 address; each of its addresses is tried in turn",
     flag<&O::resolve>},
    {'4',
     "",
     "",
     "IPv4 or IPv6 addresses only; implies --resolve",
     family_of<net::Family::v4>,
     {},
     user.implying("resolve").excluding("-6")},
    {'6', "", "", "", family_of<net::Family::v6>, {}, user.implying("resolve")},
    {'v', "verbose", "",
     "say on standard error why a connection failed (with --hosts, as failure lines of its "
     "target)",
     flag<&O::verbose>},
    {'\0', "retry", "S", "while nothing listens yet, try again for S seconds",
     time_limit<&O::retry>, seconds_rule},
    {'\0',
     "tls",
     "",
     "speak TLS, verifying the server's certificate and name",
     flag<&O::tls>,
     {},
     protocol},
    {'\0', "cafile", "FILE", "with --tls: trust the issuers in FILE (PEM), not the system's",
     name<&O::ca_file>, file_rule, user.needing("tls")},
    {'\0', "servername", "NAME",
     "with --tls: the name the certificate must have, and the name sent to the server, in place "
     "of HOST",
     name<&O::server_name>, "a host name or an IP address", user.needing("tls")},
    {'\0',
     "insecure",
     "",
     "with --tls: take any certificate, for any name",
     flag<&O::insecure>,
     {},
     user.needing("tls")},
    {'\0', "cert", "FILE", "with --tls: a client certificate (PEM)", name<&O::cert_file>, file_rule,
     user.needing("tls")},
    {'\0', "key", "FILE", "with --cert: its key, when it is not in FILE", name<&O::key_file>,
     file_rule, user.needing("tls", "cert")},
    {'\0', "hosts", "FILE",
     "run the commands against every target in FILE, one a line, HOST PORT or HOST:PORT, in "
     "place of HOST and PORT; without -c the commands are read from standard input",
     name<&O::hosts>, file_rule, user.implying("quiet")},
    {'\0', "parallel", "N", "with --hosts: at most N targets at once (default 64)",
     count_of<&O::parallel, 1>, "a whole number from 1 to 999999999999999999",
     user.needing("hosts")},
    {'\0', "shard", "K/N",
     "with --hosts: only the targets whose place in FILE is K counting round 1 to N: one of N "
     "machines sharing FILE",
     shard_of, "K/N, whole numbers with 1 <= K <= N", user.needing("hosts")},
    {'\0',
     "allow-duplicates",
     "",
     "with --hosts: run a target given on more than one line once for each (DIR/HOST_PORT_2 for "
     "the second)",
     flag<&O::allow_duplicates>,
     {},
     user.needing("hosts")},
    {'\0', "output-dir", "DIR", "with --hosts: each target's answers into DIR/HOST_PORT",
     name<&O::output_dir>, "the name of a folder", user.needing("hosts")},
};

// The marks of the given options are set by row index, so the table must not outgrow the room that
// CommandLine has for them. Raise most_options when this stops the build.
static_assert(std::size(options) <= CommandLine::most_options);

// The need of count lines and dot blocks, in a refusal's words.
constexpr std::string_view lines_shown =
    "--end-line, --error-line or a shape judged by lines (block, tagged)";

}  // namespace

// The array has static storage, so the pointer, and those from the lookups below, hold for the
// whole run.
OptionTable option_table() {
  return {options, std::size(options)};
}

// Names must match in full: "time" does not find "timeout".
const Option* option_named(std::string_view name) {
  for (const Option& option : options) {
    // Rows without a long name are passed over. Otherwise an empty name would match -4, and since
    // the reader looks up the implied and undone option of each option given, a rule left empty
    // would bring in that row.
    if (!option.name.empty() && option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

const Option* option_lettered(char letter) {
  for (const Option& option : options) {
    // Most rows have '\0' for a letter; the first test keeps a search for '\0' from stopping at
    // one of them.
    if (option.letter != '\0' && option.letter == letter) {
      return &option;
    }
  }
  return nullptr;
}

const Option* option_of_rule(std::string_view name) {
  // "-6" has two characters and a dash, so it is looked up by the letter 6; "quiet" and every
  // other text go by name. An empty text finds nothing.
  return name.size() == 2 && name[0] == '-' ? option_lettered(name[1]) : option_named(name);
}

std::size_t option_index(const Option& option) {
  // This holds only for a reference into the array itself: for a copy of a row the subtraction has
  // no meaning. The row of "help" gives 0 and that of "version" 1.
  return static_cast<std::size_t>(&option - options);
}

std::string option_shown(const Option& option) {
  // The long name comes first here, and the letter is used only for rows that have no name, such
  // as -4. A row must therefore have at least one of the two.
  return option.name.empty() ? std::string("-") + option.letter : "--" + std::string(option.name);
}

std::string partner_shown(std::string_view rule_name) {
  // needs_lines stands for a group of options and not for a row, so it is answered before the
  // lookup.
  if (rule_name == needs_lines) {
    return std::string(lines_shown);
  }
  const Option* option = option_of_rule(rule_name);
  if (option == nullptr) {
    // A name that finds no row is shown as the rule has it, so a refusal still says something.
    return std::string(rule_name);
  }
  // Here the letter wins, the other way round from option_shown: the partner "command" is shown as
  // "-c", where option_shown gives "--command". A row with no letter, such as "hosts", is shown as
  // "--hosts" by both.
  return option->letter != '\0' ? std::string("-") + option->letter : option_shown(*option);
}
