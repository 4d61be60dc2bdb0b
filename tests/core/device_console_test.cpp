// Device consoles in the session core: the prompt left out of quiet output and named in the
// record, prompts inside an answer answered (a pager's keypress, its erase left out; a login's
// secret, never logged, and refused when asked for again), and the echo of a command, however
// it was drawn, left out. Each case with the server's bytes whole, one by one and in random
// pieces: the output is the same.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "client/core/line_pattern.h"
#include "tests/support/byte_cuts.h"
#include "tests/support/driven_session.h"

namespace {

struct Exchange {
  std::string command;  // what is written: a command with its line end, or a reply
  std::string bytes;    // what the server sends once it has it
};

struct Case {
  const char* name;
  std::string prompt;
  std::vector<std::pair<std::string, std::string>> replies;  // prompt, text; a keypress ends in
                                                             // no line end
  std::vector<std::string> secrets;
  bool strip_echo;
  std::string greeting;
  std::string input;
  std::vector<Exchange> server;
  std::string console;  // quiet output
  std::string log;
  std::string records;
  SessionEnd end;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// A record less its count of bytes and the marks between its text's pieces, which come as the
// bytes came.
std::string steady_records(const std::string& records) {
  return std::regex_replace(std::regex_replace(records, std::regex(" \\d+\\]"), "]"),
                            std::regex(" text "), "");
}

// The rules every device console here shares: an answer ends at `prompt` alone, with no marker
// or prompt of cmdcon's, judged byte by byte; a line goes out with a line feed.
void device_console(SessionRules& rules, const LinePattern& prompt) {
  rules.answers.exact = true;
  rules.answers.prompt = "";
  rules.answers.end_marker = "";
  rules.answers.prompt_line = &prompt;
  rules.line_end = "\n";
}

class DeviceConsole : public testing::TestWithParam<Case> {};

TEST_P(DeviceConsole, TheOutputIsTheSameHoweverTheBytesAreCut) {
  const Case& c = GetParam();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int how = 0; how < cut_ways; ++how) {
    SCOPED_TRACE(cut_name(how, seed));
    DrivenSession d(c.input);
    const LinePattern prompt(c.prompt);
    device_console(d.rules, prompt);
    d.rules.answers.quiet = true;
    d.rules.answers.prompts_apart = true;
    d.rules.failures_apart = true;
    d.rules.greeting = !c.greeting.empty();
    d.rules.strip_echo = c.strip_echo;
    d.rules.secrets = c.secrets;
    std::vector<std::unique_ptr<LinePattern>> patterns;
    for (const auto& [pattern, text] : c.replies) {
      patterns.push_back(std::make_unique<LinePattern>(pattern));
      const bool keypress = text.empty() || text.back() != '\n';
      d.rules.answers.replies.push_back({patterns.back().get(), keypress && text != "SECRET"});
      d.rules.reply_texts.push_back({text == "SECRET" ? "" : text, text == "SECRET"});
    }
    d.server.unread_chunks_wait = true;
    for (const std::string& piece : cut(c.greeting, how, random)) {
      d.server.chunk(piece);
    }
    for (const Exchange& exchange : c.server) {
      d.server.expect(exchange.command);
      for (const std::string& piece : cut(exchange.bytes, how, random)) {
        d.server.chunk(piece);
      }
    }
    EXPECT_EQ(d.run(), c.end);
    EXPECT_EQ(d.out.console, c.console);
    EXPECT_EQ(d.out.log, c.log);
    EXPECT_EQ(steady_records(d.out.records), steady_records(c.records));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, DeviceConsole,
    testing::Values(
        // The prompt changes with the mode; quiet output has none of it, the record names it.
        Case{"the_prompt_is_left_out_and_named",
             "^r1(\\(config\\))?[>#] $",
             {},
             {},
             false,
             "hello\r\nr1> ",
             "show x\nconfigure terminal\n",
             {{"show x\n", "x is up\r\nr1> "}, {"configure terminal\n", "r1(config)# "}},
             "x is up\r\n",
             "hello\r\nr1> [end][> show x]x is up\r\nr1> [end][> configure terminal]r1(config)# "
             "[end]",
             "[greeting prompt r1>  ok][show x text x is up\r\n prompt r1>  "
             "ok][configure terminal prompt r1(config)#  ok]",
             SessionEnd::finished},
        // A prompt whose blank the pattern leaves optional ends the answer before its blank has
        // come: the blank is the prompt's still, and no part of the next answer (the log has it
        // where it was taken, behind the next command when that was at hand, in every cut).
        Case{"a_prompts_optional_blank_is_the_prompts",
             "^r1[>#] ?$",
             {},
             {},
             false,
             "r1# ",
             "show x\nshow y\n",
             {{"show x\n", "x is up\r\nr1# "}, {"show y\n", "y is up\r\nr1# "}},
             "x is up\r\ny is up\r\n",
             "r1#[end][> show x] x is up\r\nr1#[end][> show y] y is up\r\nr1#[end] ",
             "[greeting prompt r1# ok][show x text x is up\r\n prompt r1# ok][show y text y is "
             "up\r\n prompt r1# ok]",
             SessionEnd::finished},
        // A terminal query behind the prompt, which the pattern names, is the prompt's too, held
        // while it is cut and may yet be; what cannot be is the next answer's.
        Case{"a_query_the_prompt_pattern_names_is_the_prompts",
             "^/ # (\\x1b\\[6n)?$",
             {},
             {},
             false,
             "/ # \x1b[6n",
             "show x\nshow y\n",
             {{"show x\n", "x is up\r\n/ # \x1b[6n"}, {"show y\n", "\x1b[Ay is up\r\n/ # "}},
             "x is up\r\n\x1b[Ay is up\r\n",
             "/ # [end][> show x]\x1b[6nx is up\r\n/ # [end][> show y]\x1b[6n\x1b[Ay is up\r\n/ # "
             "[end]",
             "[greeting prompt / #  ok][show x text x is up\r\n prompt / #  ok][show y text "
             "\x1b[Ay is up\r\n prompt / #  ok]",
             SessionEnd::finished},
        // A pager pages on at a space: its prompt and the erase after it are left out, and
        // blanks that erase nothing are the text's own.
        Case{"a_pager_is_paged_on_and_left_out",
             "^r1# $",
             {{"^--More--$", " "}},
             {},
             false,
             "r1# ",
             "show run\n",
             {{"show run\n", "line 1\r\n--More--"},
              {" ", "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\bline 2\r\n--More--"},
              {" ", "\r        \r  indented\r\nr1# "}},
             "line 1\r\nline 2\r\n  indented\r\n",
             "r1# [end][> show run]line 1\r\n--More--\b\b\b\b\b\b\b\b        "
             "\b\b\b\b\b\b\b\bline 2\r\n--More--\r        \r  indented\r\nr1# [end]",
             "[greeting prompt r1#  ok][show run text line 1\r\nline 2\r\n  indented\r\n "
             "prompt r1#  ok]",
             SessionEnd::finished},
        // A pager prompt with blanks around it, as many devices draw it: the rule matches before
        // its last dashes and blank have come, and they are the prompt's all the same.
        Case{"a_pager_with_blanks_around_it_is_left_out_whole",
             "^r1# $",
             {{"^ ?-+ ?[Mm]ore ?-+ ?$", " "}},
             {},
             false,
             "r1# ",
             "show run\n",
             {{"show run\n", "line 1\r\n --More-- "},
              {" ", "\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\bline 2\r\nr1# "}},
             "line 1\r\nline 2\r\n",
             "r1# [end][> show run]line 1\r\n --More-- \b\b\b\b\b\b\b\b\b\b          "
             "\b\b\b\b\b\b\b\b\b\bline 2\r\nr1# [end]",
             "[greeting prompt r1#  ok][show run text line 1\r\nline 2\r\n prompt r1#  ok]",
             SessionEnd::finished},
        // A pager that erases its prompt with a control sequence, ESC [ K, as many devices do.
        Case{"a_pager_erased_by_a_control_sequence_is_left_out",
             "^r1# $",
             {{"^--More--$", " "}},
             {},
             false,
             "r1# ",
             "show run\n",
             {{"show run\n", "line 1\r\n--More--"}, {" ", "\r\x1b[Kline 2\r\nr1# "}},
             "line 1\r\nline 2\r\n",
             "r1# [end][> show run]line 1\r\n--More--\r\x1b[Kline 2\r\nr1# [end]",
             "[greeting prompt r1#  ok][show run text line 1\r\nline 2\r\n prompt r1#  ok]",
             SessionEnd::finished},
        // A confirmation is answered with its text and line end; the question stays.
        Case{"a_confirmation_is_answered",
             "^r1# $",
             {{"\\[confirm\\]$", "y\n"}},
             {},
             false,
             "r1# ",
             "reload\n",
             {{"reload\n", "Proceed? [confirm]"}, {"y\n", "\r\nok\r\nr1# "}},
             "Proceed? [confirm]\r\nok\r\n",
             "r1# [end][> reload]Proceed? [confirm]\r\nok\r\nr1# [end]",
             "[greeting prompt r1#  ok][reload text Proceed? [confirm]\r\nok\r\n prompt r1#  ok]",
             SessionEnd::finished},
        // Each password prompt takes the next secret; none reaches the log or the record.
        Case{"secrets_answer_the_password_prompts",
             "^r1[>#] $",
             {{"^Password: $", "SECRET"}},
             {"login-secret", "enable-secret"},
             false,
             "Password: ",
             "enable\n",
             {{"login-secret\n", "\r\nr1> "},
              {"enable\n", "Password: "},
              {"enable-secret\n", "\r\nr1# "}},
             "Password: \r\n",
             "Password: \r\nr1> [end][> enable]Password: \r\nr1# [end]",
             "[greeting prompt r1>  ok][enable text Password: \r\n prompt "
             "r1#  ok]",
             SessionEnd::finished},
        // A device that echoes what is typed echoes the password too: the echo is left out of
        // the console, the log and the record, however it is cut, and the prompt's blank, which
        // may come after the password went out, is kept.
        Case{"an_echoed_secret_is_left_out",
             "^r1> $",
             {{"^Password: ?$", "SECRET"}},
             {"S3cr3tPW"},
             false,
             "Password: ",
             "show x\n",
             {{"S3cr3tPW\n", "S3cr3tPW\r\nr1> "}, {"show x\n", "x is up\r\nr1> "}},
             "x is up\r\n",
             "Password: \r\nr1> [end][> show x]x is up\r\nr1> [end]",
             "[greeting prompt r1>  ok][show x text x is up\r\n prompt r1>  ok]",
             SessionEnd::finished},
        // A password asked for again was refused: the run ends, and the secret is not sent again.
        Case{"a_refused_secret_ends_the_run",
             "^r1> $",
             {{"^Password: $", "SECRET"}},
             {"wrong"},
             false,
             "Password: ",
             "show x\n",
             {{"wrong\n", "\r\n% Bad passwords\r\nPassword: "}},
             "Exception - The password was refused: the server asked for it again.\n",
             "Password: \r\n% Bad passwords\r\nPassword: [end][! The password was refused: the "
             "server asked for it again.]",
             "[greeting closed (The password was refused: the server asked for it again.)]",
             SessionEnd::connection_lost},
        // An echo corrected as it was typed, the extra key erased with ESC [ K, is the command.
        Case{"an_echo_with_an_erase_to_the_end_is_left_out",
             "^\\(qemu\\) $",
             {},
             {},
             true,
             "(qemu) ",
             "info\n",
             {{"info\n", "infoo\x1b[D\x1b[K\r\nv 7\r\n(qemu) "}},
             "v 7\r\n",
             "(qemu) [end][> info]v 7\r\n(qemu) [end]",
             "[greeting prompt (qemu)  ok][info text v 7\r\n prompt (qemu)  ok]",
             SessionEnd::finished},
        // The echo, drawn again at each key as QEMU's monitor draws it, is left out.
        Case{"an_echo_drawn_again_and_again_is_left_out",
             "^\\(qemu\\) $",
             {},
             {},
             true,
             "QEMU\r\n(qemu) ",
             "info\nnot echoed\n",
             {{"info\n",
               "i\x1b[K\x1b[Din\x1b[K\x1b[D\x1b[Dinf\x1b[K\x1b[D\x1b[D\x1b[Dinfo\x1b[K\r\n"
               "v 7\r\n(qemu) "},
              {"not echoed\n", "an answer\r\n(qemu) "}},
             "v 7\r\nan answer\r\n",
             "QEMU\r\n(qemu) [end][> info]v 7\r\n(qemu) [end][> not echoed]an answer\r\n(qemu) "
             "[end]",
             "[greeting prompt (qemu)  ok][info text v 7\r\n prompt (qemu)  ok][not "
             "echoed text an answer\r\n prompt (qemu)  ok]",
             SessionEnd::finished}));

// A reply answered inside a receive, with bytes after it and a line passed on before it: the
// answer goes on in the same event, and what came before the reply is shown as it came (it was
// once shown from a buffer that the rest of the receive had overwritten).
TEST(DeviceConsoleReplies, WhatCameBeforeAReplyInTheSameReceiveIsShownAsItCame) {
  DrivenSession d("x\n");
  const LinePattern prompt("^r1> $");
  device_console(d.rules, prompt);
  d.rules.answers.prompts_apart = true;
  d.rules.greeting = true;
  d.rules.secrets = {"s"};
  const LinePattern password("^Password: ?$");
  d.rules.answers.replies.push_back({&password, false});
  d.rules.reply_texts.push_back({"", true});
  d.server.unread_chunks_wait = true;
  d.server.chunk("User Access Verificat");
  d.server.chunk("ion\r\n\r\nPassword: ");
  d.server.expect("s\n");
  d.server.chunk("\r\nr1> ");
  d.server.expect("x\n");
  d.server.chunk("y\r\nr1> ");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, "User Access Verification\r\n\r\nPassword: \r\ny\r\n");
  EXPECT_EQ(d.out.log,
            "User Access Verification\r\n\r\nPassword: \r\nr1> [end][> x]y\r\nr1> [end]");
}

// With no secret given, a password asked for is typed at the terminal as the answer stops: it
// goes out as a secret from a file would, its echo left out, and what came behind its prompt in
// the same receive follows. None typed is the failure of a password missing.
TEST(DeviceConsoleReplies, APasswordAskedForIsTypedWhereNoneWasGiven) {
  for (const std::string typed : {"s3", ""}) {
    SCOPED_TRACE(typed);
    DrivenSession d("x\n");
    const LinePattern prompt("^r1> $");
    device_console(d.rules, prompt);
    d.rules.greeting = true;
    d.rules.secrets_typed = true;
    d.lines.typed_secret = typed;
    const LinePattern password("^Password: ?$");
    d.rules.answers.replies.push_back({&password, false});
    d.rules.reply_texts.push_back({"", true});
    d.server.unread_chunks_wait = true;
    d.server.chunk("Password: ");
    if (typed.empty()) {
      EXPECT_EQ(d.run(), SessionEnd::connection_lost);
      EXPECT_EQ(d.out.console,
                "Password:\nException - The server asked for a password, and none was given.\n");
      continue;
    }
    d.server.expect("s3\n").chunk("s3\r\nr1> ").expect("x\n").chunk("y\r\nr1> ");
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.console, "Password: \r\nr1> y\r\nr1> ");
    EXPECT_EQ(d.out.log.find("s3"), std::string::npos) << d.out.log;
  }
}

// An answer redirected into a file: the file has it without the prompt, and the console shows
// the prompt, which the next command is typed at.
TEST(DeviceConsoleReplies, AfterARedirectedAnswerTheConsoleShowsThePrompt) {
  DrivenSession d("info > f\n");
  const LinePattern prompt("^\\(qemu\\) $");
  device_console(d.rules, prompt);
  d.rules.greeting = true;
  d.server.unread_chunks_wait = true;
  d.server.chunk("QEMU\r\n(qemu) ");
  d.server.expect("info\n");
  d.server.chunk("v 7\r\n(qemu) ");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.files["f"], "v 7\r\n");
  EXPECT_EQ(d.out.console, "QEMU\r\n(qemu) (qemu) ");
}

// A prompt that comes back without end, many times in one receive: each is answered in turn,
// with no depth of calls or copy of the rest per prompt, and past the bound the answer ends as
// an error. It once took a gigabyte and the stack.
TEST(DeviceConsoleReplies, APromptFloodEndsAtTheBoundOfReplies) {
  DrivenSession d("show\n");
  const LinePattern prompt("^r1> $");
  device_console(d.rules, prompt);
  const LinePattern pager("^x$");
  d.rules.answers.replies.push_back({&pager, true});
  d.rules.reply_texts.push_back({"y", false});
  d.rules.failures_apart = true;
  d.server.unread_chunks_wait = true;
  d.server.expect("show\n");
  std::string flood;
  for (std::size_t i = 0; i < 3 * Session::most_replies; ++i) {
    flood += "\rx";
  }
  d.server.chunk(flood);
  for (std::size_t i = 0; i < Session::most_replies; ++i) {
    d.server.expect("y");
  }
  EXPECT_EQ(d.run(), SessionEnd::connection_lost);
  EXPECT_NE(d.out.console.find(
                "Exception - The server asked for a reply more than 10000 times in one answer.\n"),
            std::string::npos);
}

}  // namespace

// A help key passed with the line typed so far goes with no line end, and the device keeps the
// line: what is typed after it goes out alone, and a line changed in what the device holds goes
// after the device's line kill, whole; an empty line then empties the device's line. The record
// and the log name each line whole; only the lines entered are recalled.
TEST(DeviceConsoleReplies, AHelpKeyLeavesTheLineWithTheDevice) {
  struct Then {
    const char* typed;  // after the help key
    const char* sent;
  };
  for (const Then& then :
       {Then{"show version", "sion\n"}, Then{"show ip", "\x15show ip\n"}, Then{"", "\x15\n"}}) {
    SCOPED_TRACE(then.typed);
    DrivenSession d(std::string("show ver\n") + then.typed + "\n");
    d.lines.at_device = {{"?", ""}, {"", "show ver"}};
    d.lines.at_hand = false;  // typed, as such keys are
    const LinePattern prompt("^r1> $");
    device_console(d.rules, prompt);
    d.server.unread_chunks_wait = true;
    d.server.expect("show ver?").chunk("\r\n  version  Shows it\r\nr1> show ver");
    d.server.expect(then.sent).chunk("\r\nr1> ");
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.log,
              std::string("[> show ver?]\r\n  version  Shows it\r\nr1> [end]show ver[> ") +
                  then.typed + "]\r\nr1> [end]");
    EXPECT_EQ(d.lines.remembered, std::vector<std::string>{then.typed});
  }
}

// In a line sent whole, each help key has the device draw its prompt again with the line, and the
// answer goes on to the prompt after the line's own answer: the next command's answer is its own,
// however the bytes are cut.
TEST(DeviceConsoleReplies, AHelpKeyInALineSentWholeDrawsAPromptThatEndsNothing) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int how = 0; how < cut_ways; ++how) {
    SCOPED_TRACE(cut_name(how, seed));
    DrivenSession d("show ?\nshow version\n");
    const LinePattern prompt("^r1> $");
    device_console(d.rules, prompt);
    d.rules.answers.quiet = true;
    d.rules.pass_keys = "?";
    d.server.unread_chunks_wait = true;
    d.server.expect("show ?\n");
    for (const std::string& piece :
         cut("show \r\n  version  Shows it\r\nr1> show \r\n% Command incomplete.\r\nr1> ", how,
             random)) {
      d.server.chunk(piece);
    }
    d.server.expect("show version\n");
    for (const std::string& piece : cut("show version\r\nv1\r\nr1> ", how, random)) {
      d.server.chunk(piece);
    }
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.console,
              "show \r\n  version  Shows it\r\nr1> show \r\n% Command incomplete.\r\n"
              "show version\r\nv1\r\n");
  }
}

// A command that leaves the console ends at the close, a normal end; in a mode it leaves the mode,
// and the prompt that follows ends it. "quit" goes to a device that has one.
TEST(DeviceConsoleReplies, LeavingAModeOrTheConsoleIsANormalEnd) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(cut_name(how, 0));
    std::mt19937 random(0);
    DrivenSession d("exit\nquit\n");
    const LinePattern prompt("^r1(\\(config\\))?[>#] $");
    device_console(d.rules, prompt);
    d.rules.answers.quiet = true;
    d.rules.send_quit = true;
    const LinePattern leaving("^(exit|quit)$");
    d.rules.shapes = {{&leaving, Shape::closed}};
    d.server.unread_chunks_wait = true;
    d.server.expect("exit\n");
    for (const std::string& piece : cut("left\r\nr1# ", how, random)) {
      d.server.chunk(piece);
    }
    d.server.expect("quit\n");
    for (const std::string& piece : cut("bye\r\n", how, random)) {
      d.server.chunk(piece);
    }
    d.server.close();
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.console, "left\r\nbye\r\n");
  }
}

// A device that echoes (telnet's echo, negotiated): what comes before a command's echo, from off
// the prompt's line up to a prompt, is the device's own words, as they came, and its prompt drawn
// again: not the answer, and no end of it, however the bytes are cut; the erase of the line
// before the echo (of the line kill that empties what the device held) is no part of the answer
// either; and an answer with no echo at all still ends at its prompt, and says that the answers
// may be out of step.
TEST(DeviceConsoleReplies, WhatTheDeviceSaysBeforeTheEchoIsItsOwn) {
  struct Form {
    const char* name;
    std::string held;
    std::string sent;
    std::string bytes;
    std::string console;
  };
  const Form forms[] = {
      {"a message over the prompt", "", "show x\r\n",
       "\b\b\b\b    \b\b\b\b%LINK up\r\nr1# show x\r\nx is up\r\nr1# ",
       "\b\b\b\b    \b\b\b\b%LINK up\r\nx is up\r\n"},
      {"a message on a line of its own", "", "show x\r\n",
       "\r\n%LINK up\r\nr1# show x\r\nx is up\r\nr1# ", "\r\n%LINK up\r\nx is up\r\n"},
      {"the line killed and typed again", "show ver", "\x15show x\r\n",
       "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\bshow x\r\nx is up\r\nr1# ", "x is up\r\n"},
      {"a line end before the echo", "", "show x\r\n", "\r\nshow x\r\nx is up\r\nr1# ",
       "\r\nx is up\r\n"},
      {"no echo, which is said", "", "show x\r\n", "x is up\r\nr1# ",
       "cmdcon: the answers may be out of step after the greeting\nx is up\r\n"},
  };
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (const Form& form : forms) {
    for (int how = 0; how < cut_ways; ++how) {
      SCOPED_TRACE(std::string(form.name) + ", " + cut_name(how, seed));
      DrivenSession d("show x\n");
      d.lines.at_device = {{"", form.held}};
      const LinePattern prompt("^r1# $");
      device_console(d.rules, prompt);
      d.rules.line_end = "\r\n";
      d.rules.telnet = true;
      d.rules.greeting = true;
      d.rules.answers.quiet = true;
      d.server.unread_chunks_wait = true;
      d.server.chunk("\xff\xfb\x01r1# ").expect("\xff\xfd\x01");
      d.server.expect(form.sent);
      for (const std::string& piece : cut(form.bytes, how, random)) {
        d.server.chunk(piece);
      }
      EXPECT_EQ(d.run(), SessionEnd::finished);
      EXPECT_EQ(d.out.console, form.console);
    }
  }
}

// A line inside an answer that is a whole prompt ends that answer early; the rest of it then comes
// before the next command's echo, and the run says after which command the answers may be out of
// step rather than going on silently.
TEST(DeviceConsoleReplies, AnswersOutOfStepAreSaid) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int how = 0; how < cut_ways; ++how) {
    SCOPED_TRACE(cut_name(how, seed));
    DrivenSession d("echo r2# is the core router\nshow x\n");
    const LinePattern prompt("^r[12]# $");
    device_console(d.rules, prompt);
    d.rules.line_end = "\r\n";
    d.rules.telnet = true;
    d.rules.greeting = true;
    d.rules.answers.quiet = true;
    d.rules.failures_apart = true;
    d.out.failures_on_console = false;
    d.server.unread_chunks_wait = true;
    d.server.chunk("\xff\xfb\x01r1# ").expect("\xff\xfd\x01");
    d.server.expect("echo r2# is the core router\r\n");
    for (const std::string& piece :
         cut("echo r2# is the core router\r\nr2# is the core router\r\nr1# ", how, random)) {
      d.server.chunk(piece);
    }
    d.server.expect("show x\r\n");
    for (const std::string& piece : cut("show x\r\nx is up\r\nr1# ", how, random)) {
      d.server.chunk(piece);
    }
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.failures,
              "cmdcon: the answers may be out of step after \"echo r2# is the core router\"\n");
  }
}

// A challenge that is a whole line (SMTP's AUTH LOGIN) is answered as its last byte comes, before
// its line end, and that line ends no answer as an end line would: the answer goes on to the
// reply to what was sent.
TEST(DeviceConsoleReplies, AChallengeOfAWholeLineIsAnsweredAndEndsNothing) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int how = 0; how < cut_ways; ++how) {
    SCOPED_TRACE(cut_name(how, seed));
    DrivenSession d("AUTH LOGIN\nQUIT\n");
    d.rules.answers.exact = true;
    d.rules.answers.end_marker = "";
    d.rules.answers.prompt = "";
    d.rules.answers.quiet = true;
    d.rules.line_end = "\r\n";
    const LinePattern end("^\\d{3}( |$)");
    d.rules.answers.end_line = &end;
    const LinePattern user("^334 VXNlcm5hbWU6$");
    d.rules.answers.replies.push_back({&user, false});
    d.rules.reply_texts.push_back({"dXNlcg==\r\n", false});
    const LinePattern password("^334 UGFzc3dvcmQ6$");
    d.rules.answers.replies.push_back({&password, false});
    d.rules.reply_texts.push_back({"", true});
    d.rules.secrets = {"cGFzcw=="};
    d.server.unread_chunks_wait = true;
    d.server.expect("AUTH LOGIN\r\n");
    for (const std::string& piece : cut("334 VXNlcm5hbWU6\r\n", how, random)) {
      d.server.chunk(piece);
    }
    d.server.expect("dXNlcg==\r\n");
    for (const std::string& piece : cut("334 UGFzc3dvcmQ6\r\n", how, random)) {
      d.server.chunk(piece);
    }
    d.server.expect("cGFzcw==\r\n").chunk("235 2.7.0 Authentication successful\r\n");
    d.server.expect("QUIT\r\n").chunk("221 bye\r\n");
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.out.console,
              "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 2.7.0 Authentication successful\r\n221 "
              "bye\r\n");
    EXPECT_EQ(d.out.log.find("cGFzcw=="), std::string::npos);
  }
}
