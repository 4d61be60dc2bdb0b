// Where an option frames the answers, the output is a function of the bytes the server sent, not
// of how they were cut: each answer ends at the first byte after which its rule holds, the bytes
// after it begin the next answer, and those that no answer takes are shown as the run ends. Every
// case runs with the server's bytes as scripted, one byte a chunk, and in random pieces.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/core/line_pattern.h"
#include "tests/support/driven_session.h"

namespace {

struct Exchange {
  std::string command;  // what is sent
  std::string bytes;    // what the server sends once it has it
  bool closes = false;  // and then it closes the connection
};

struct Case {
  const char* name;
  std::string end_marker;  // empty: none
  std::string error_marker;
  std::string end_line;
  bool greeting;
  std::string greeting_bytes;  // sent before any command, with `greeting`
  std::string input;           // the lines typed
  std::vector<Exchange> server;
  std::string console;  // what the console shows
  std::string log;
  SessionEnd end;
  std::vector<std::pair<Shape, std::string>> shapes = {};
  std::string error_line = {};
  std::string error_match = {};
  std::vector<std::pair<int, std::string>> counts = {};
  std::string prompt_line = {};
  bool exit_on_error = false;
  std::string data_reply = {};
  std::string event_line = {};
  std::string dot_block = {};
  std::vector<std::pair<int, std::string>> data_counts = {};
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using Cut = std::vector<std::string> (*)(const std::string&, std::mt19937&);

std::vector<std::string> whole(const std::string& bytes, std::mt19937&) {
  return {bytes};
}

std::vector<std::string> byte_by_byte(const std::string& bytes, std::mt19937&) {
  std::vector<std::string> pieces;
  for (const char byte : bytes) {
    pieces.emplace_back(1, byte);
  }
  return pieces;
}

std::vector<std::string> random_pieces(const std::string& bytes, std::mt19937& random) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 7)(random);
    pieces.push_back(bytes.substr(at, size));
    at += size;
  }
  return pieces;
}

class ExactFraming : public testing::TestWithParam<Case> {};

TEST_P(ExactFraming, TheOutputIsTheSameHoweverTheBytesAreCut) {
  const Case& c = GetParam();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (const Cut cut : {whole, byte_by_byte, random_pieces}) {
    SCOPED_TRACE(cut == whole ? "whole" : cut == byte_by_byte ? "byte by byte" : "random pieces");
    SCOPED_TRACE("seed " + std::to_string(seed));
    DrivenSession d(c.input);
    d.rules.answers.exact = true;
    d.rules.answers.prompt = c.prompt_line.empty() ? "> " : "";
    d.rules.answers.end_marker = c.end_marker;
    if (!c.error_marker.empty()) {
      d.rules.answers.error_marker = c.error_marker;
    }
    const std::unique_ptr<LinePattern> end_line =
        c.end_line.empty() ? nullptr : std::make_unique<LinePattern>(c.end_line);
    d.rules.answers.end_line = end_line.get();
    std::vector<std::unique_ptr<LinePattern>> patterns;
    const auto pattern = [&patterns](const std::string& text) -> const LinePattern* {
      if (text.empty()) {
        return nullptr;
      }
      patterns.push_back(std::make_unique<LinePattern>(text));
      return patterns.back().get();
    };
    d.rules.answers.error_line = pattern(c.error_line);
    d.rules.answers.error_match = pattern(c.error_match);
    d.rules.answers.prompt_line = pattern(c.prompt_line);
    d.rules.answers.data_reply = pattern(c.data_reply);
    d.rules.event_line = pattern(c.event_line);
    d.rules.answers.dot_block = pattern(c.dot_block);
    for (const auto& [field, command] : c.data_counts) {
      d.rules.data_counts.push_back({pattern(command), field});
    }
    for (const auto& [shape, command] : c.shapes) {
      d.rules.shapes.push_back({pattern(command), shape});
    }
    for (const auto& [field, line] : c.counts) {
      d.rules.answers.counts.push_back({pattern(line), field});
    }
    d.rules.greeting = c.greeting;
    d.rules.exit_on_error = c.exit_on_error;
    d.server.unread_chunks_wait = true;
    const auto send = [&](const std::string& bytes) {
      for (const std::string& piece :
           bytes.empty() ? std::vector<std::string>{} : cut(bytes, random)) {
        d.server.chunk(piece);
      }
    };
    send(c.greeting_bytes);
    for (const Exchange& exchange : c.server) {
      d.server.expect(exchange.command);
      send(exchange.bytes);
      if (exchange.closes) {
        d.server.close();
      }
    }
    EXPECT_EQ(d.run(), c.end);
    EXPECT_EQ(d.out.console, c.console);
    EXPECT_EQ(d.out.log, c.log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExactFraming,
    testing::Values(
        // Two answers in one receive: the first ends at its end line, the second is there when
        // its command goes out.
        Case{"an_end_line_ends_the_answer_where_it_stands",
             "",
             "",
             "^END$",
             false,
             "",
             "a\nb\n",
             {{"a", "x\nEND\ny\nEND\n"}, {"b", ""}},
             "> x\nEND\n> y\nEND\n> ",
             "[> a]x\nEND\n[end][> b]y\nEND\n[end]",
             SessionEnd::finished},
        Case{"an_end_marker_ends_the_answer_at_its_first_bytes",
             "Ok",
             "",
             "",
             false,
             "",
             "a\nb\n",
             {{"a", "1 Ok 2 Ok"}, {"b", ""}},
             "> 1 Ok>  2 Ok> ",
             "[> a]1 Ok[end][> b] 2 Ok[end]",
             SessionEnd::finished},
        // An error marker that comes first makes an error answer, and what follows it is the next.
        Case{"the_first_rule_to_hold_ends_the_answer",
             "END",
             "ERR",
             "",
             false,
             "",
             "a\nb\n",
             {{"a", "x ERR y END"}, {"b", ""}},
             "> x ERR\n>  y END> ",
             "[> a]x ERR[end][> b] y END[end]",
             SessionEnd::finished},
        // What no answer took is shown as the run ends, never dropped, whether it came with the
        // answer or after.
        Case{"bytes_after_the_last_answer_are_shown_as_the_run_ends",
             "",
             "",
             "^END$",
             false,
             "",
             "a\n",
             {{"a", "x\nEND\nstray"}},
             "> x\nEND\n> stray",
             "[> a]x\nEND\n[end]stray",
             SessionEnd::finished},
        Case{"a_greeting_ends_where_its_rule_holds",
             "",
             "",
             "^OK",
             true,
             "hello\nOK\n1\nOK\n",
             "a\n",
             {{"a", ""}},
             "hello\nOK\n> 1\nOK\n> ",
             "hello\nOK\n[end][> a]1\nOK\n[end]",
             SessionEnd::finished},
        // A zero byte is left out where it stands, and the rest of its chunk is kept; the log has
        // the answer's bytes.
        Case{"zero_bytes_alone_are_left_out",
             "",
             "",
             "^END$",
             false,
             "",
             "a\n",
             {{"a", std::string("x\0y\nEND\n", 8)}},
             "> xy\nEND\n> ",
             "[> a]xy\nEND\n[end]",
             SessionEnd::finished},
        Case{"syntax_error_alone_is_an_error_answer",
             "",
             "",
             "^END$",
             false,
             "",
             "a\nb\n",
             {{"a", "Syntax error"}, {"b", "Syntax errors: 2\nEND\n"}},
             "> Syntax error\n> Syntax errors: 2\nEND\n> ",
             "[> a]Syntax error[end][> b]Syntax errors: 2\nEND\n[end]",
             SessionEnd::finished},
        // POP3: a status line alone, or with a block up to its line "."; an error status has
        // none, and a line inside the block is no status.
        Case{
            "a_block_follows_a_status_that_is_no_error",
            "",
            "",
            "^[+-]",
            false,
            "",
            "USER a\nLIST\nRETR 1\nRETR 9\nQUIT\n",
            {{"USER a", "+OK\r\n"},
             {"LIST", "+OK 2 messages\r\n1 120\r\n.\r\n"},
             {"RETR 1", "+OK\r\n-ERR in a body\r\n..dot\r\n.\r\n"},
             {"RETR 9", "-ERR no such message\r\n"},
             {"QUIT", "+OK bye\r\n", true}},
            "> +OK\r\n> +OK 2 messages\r\n1 120\r\n.\r\n> +OK\r\n-ERR in a body\r\n..dot\r\n.\r\n> "
            "-ERR no such message\r\n> +OK bye\r\n> ",
            "[> USER a]+OK\r\n[end][> LIST]+OK 2 messages\r\n1 120\r\n.\r\n[end][> RETR "
            "1]+OK\r\n-ERR "
            "in a body\r\n..dot\r\n.\r\n[end][> RETR 9]-ERR no such message\r\n[end][> QUIT]+OK "
            "bye\r\n[end]",
            SessionEnd::finished,
            {{Shape::block, "^(LIST|RETR)"}, {Shape::closed, "^QUIT"}},
            "^-ERR"},
        Case{"no_answer_is_awaited_for_a_command_of_no_shape",
             "",
             "",
             "^END$",
             false,
             "",
             "set k 0 0 1 noreply\nget k\n",
             {{"set k 0 0 1 noreply", ""}, {"get k", "VALUE k 0 1\nv\nEND\n"}},
             "> > VALUE k 0 1\nv\nEND\n> ",
             "[> set k 0 0 1 noreply][end][> get k]VALUE k 0 1\nv\nEND\n[end]",
             SessionEnd::finished,
             {{Shape::none, "noreply$"}}},
        Case{"an_error_line_anywhere_makes_an_error_answer",
             "",
             "",
             "^END$",
             false,
             "",
             "bogus\nshow\n",
             {{"bogus", "% Unknown command\nEND\n"}, {"show", "up\nEND\n"}},
             "> % Unknown command\nEND\n> up\nEND\n> ",
             "[> bogus]% Unknown command\nEND\n[end][> show]up\nEND\n[end]",
             SessionEnd::finished,
             {},
             "",
             "^% "},
        // A counted body is taken whole, unjudged: it may hold an end line.
        Case{"a_counted_body_may_hold_anything",
             "",
             "",
             "^END\r?$",
             false,
             "",
             "get a b\n",
             {{"get a b", "VALUE a 0 5\r\nEND\r\n\r\nVALUE b 0 3\r\nEND\r\nEND\r\n"}},
             "> VALUE a 0 5\r\nEND\r\n\r\nVALUE b 0 3\r\nEND\r\nEND\r\n> ",
             "[> get a b]VALUE a 0 5\r\nEND\r\n\r\nVALUE b 0 3\r\nEND\r\nEND\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {{4, "^VALUE "}}},
        // A header that is an end line too ends the answer after its body and line end.
        Case{"a_header_that_ends_the_answer_ends_it_after_its_body",
             "",
             "",
             "^(RESERVED|INSERTED) ",
             false,
             "",
             "reserve\nput\n",
             {{"reserve", "RESERVED 7 4\r\nab\nc\r\nINSERTED 8\r\n"}, {"put", ""}},
             "> RESERVED 7 4\r\nab\nc\r\n> INSERTED 8\r\n> ",
             "[> reserve]RESERVED 7 4\r\nab\nc\r\n[end][> put]INSERTED 8\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {{-1, "^RESERVED "}}},
        // More than the bound is a protocol error: the run ends, and says why.
        Case{"a_count_over_the_bound_ends_the_run",
             "",
             "",
             "^END$",
             false,
             "",
             "get a\nget b\n",
             {{"get a", "VALUE a 0 2000000000\n"}},
             "> VALUE a 0 2000000000\nException - The server announced a body of 2000000000 "
             "bytes, more than 1 GiB.\n",
             "[> get a]VALUE a 0 2000000000\n[end][! The server announced a body of 2000000000 "
             "bytes, more than 1 GiB.]",
             SessionEnd::connection_lost,
             {},
             "",
             "",
             {{4, "^VALUE "}}},
        // A monitor that ends each answer with its prompt, no line end after it: the prompt is
        // the console's, and an error line before it makes an error answer.
        Case{"the_servers_prompt_ends_the_answer",
             "",
             "",
             "",
             true,
             "QEMU 7.2.0 monitor\r\n(qemu) ",
             "info version\nbogus\n",
             {{"info version", "info version\r\n7.2.0\r\n(qemu) "},
              {"bogus", "bogus\r\nunknown command: 'bogus'\r\n(qemu) "}},
             "QEMU 7.2.0 monitor\r\n(qemu) info version\r\n7.2.0\r\n(qemu) bogus\r\nunknown "
             "command: 'bogus'\r\n(qemu) ",
             "QEMU 7.2.0 monitor\r\n(qemu) [end][> info version]info version\r\n7.2.0\r\n(qemu) "
             "[end][> bogus]bogus\r\nunknown command: 'bogus'\r\n(qemu) [end]",
             SessionEnd::error_answer,
             {},
             "",
             "^unknown command",
             {},
             "^\\(qemu\\) $",
             true},
        // Data opened by the answer goes out line by line, the empty line and "quit" too, with
        // no answer awaited until its line ".".
        Case{"data_lines_await_no_answer_until_their_end",
             "",
             "",
             "^\\d{3} ",
             false,
             "",
             "DATA\nSubject: x\n\nquit\n.\nNOOP\n",
             {{"DATA", "354 go on\n"},
              {"Subject: x", ""},
              {"", ""},
              {"quit", ""},
              {".", "250 OK\n"},
              {"NOOP", "250 OK\n"}},
             "> 354 go on\n> 250 OK\n> 250 OK\n> ",
             "[> DATA]354 go on\n[end][> Subject: x][> ][> quit][> .]250 OK\n[end][> NOOP]250 "
             "OK\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {},
             "",
             false,
             "^354 "},
        // Lines the server sends of its own accord are no answer's, inside one or after it.
        Case{
            "event_lines_are_shown_apart",
            "",
            "",
            "^\\d{3} ",
            false,
            "",
            "GETINFO version\nSIGNAL NEWNYM\n",
            {{"GETINFO version",
              "650 CIRC 1 BUILT\r\n250-version=0.4\r\n650 STREAM 2\r\n250 OK\r\n"},
             {"SIGNAL NEWNYM", "250 OK\r\n650 SIGNAL NEWNYM\r\n"}},
            "> 650 CIRC 1 BUILT\r\n250-version=0.4\r\n650 STREAM 2\r\n250 OK\r\n> 250 OK\r\n> 650 "
            "SIGNAL NEWNYM\r\n",
            "[> GETINFO version][* 650 CIRC 1 BUILT\r\n]250-version=0.4\r\n[* 650 STREAM 2\r\n]250 "
            "OK\r\n[end][> SIGNAL NEWNYM]250 OK\r\n[end][* 650 SIGNAL NEWNYM\r\n]",
            SessionEnd::finished,
            {},
            "",
            "",
            {},
            "",
            false,
            "",
            "^650 "},
        // An event line that follows an answer's end, in the same receive or the next, is shown
        // once the next command has gone: before it, it would depend on the cut.
        Case{"an_event_after_an_answer_is_shown_after_the_next_command",
             "",
             "",
             "^\\d{3} ",
             false,
             "",
             "SETCONF a=1\nGETINFO version\n",
             {{"SETCONF a=1", "250 OK\r\n650 CONF_CHANGED\r\n"},
              {"GETINFO version", "250 version=0.4\r\n"}},
             "> 250 OK\r\n> 650 CONF_CHANGED\r\n250 version=0.4\r\n> ",
             "[> SETCONF a=1]250 OK\r\n[end][> GETINFO version][* 650 CONF_CHANGED\r\n]250 "
             "version=0.4\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {},
             "",
             false,
             "",
             "^650 "},
        // An event line anchored at its end is found whether its CR and LF come together or
        // apart.
        Case{"an_anchored_event_line_is_found_however_its_line_end_is_cut",
             "",
             "",
             "^\\d{3} ",
             false,
             "",
             "GETINFO version\n",
             {{"GETINFO version", "650 BW 1 2\r\n250 OK\r\n"}},
             "> 650 BW 1 2\r\n250 OK\r\n> ",
             "[> GETINFO version][* 650 BW 1 2\r\n]250 OK\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {},
             "",
             false,
             "",
             "^650 BW [0-9 ]+$"},
        // IMAP: each command behind a tag of the client's, its answer up to the line with that
        // tag; a literal is a counted body, which may hold such a line.
        Case{"a_tagged_answer_ends_at_its_tag",
             "",
             "",
             "^\\* OK",
             true,
             "* OK ready\r\n",
             "LOGIN u p\nFETCH 1 BODY[]\nSELECT nope\n",
             {{"a1 LOGIN u p", "a1 OK done\r\n"},
              {"a2 FETCH 1 BODY[]",
               "* 1 FETCH (BODY[] {12}\r\na2 OK fake\r\n)\r\na2 OK FETCH done\r\n"},
              {"a3 SELECT nope", "a3 NO no such box\r\n"}},
             "* OK ready\r\n> a1 OK done\r\n> * 1 FETCH (BODY[] {12}\r\na2 OK fake\r\n)\r\na2 OK "
             "FETCH "
             "done\r\n> a3 NO no such box\r\n> ",
             "* OK ready\r\n[end][> a1 LOGIN u p]a1 OK done\r\n[end][> a2 FETCH 1 BODY[]]* 1 FETCH "
             "(BODY[] {12}\r\na2 OK fake\r\n)\r\na2 OK FETCH done\r\n[end][> a3 SELECT nope]a3 NO "
             "no "
             "such box\r\n[end]",
             SessionEnd::error_answer,
             {{Shape::tagged, "^"}},
             "",
             "",
             {{-1, "\\{\\d+\\}$"}},
             "",
             true},
        // tor's "250+" opens a block of data up to a line ".", whose lines are no replies.
        Case{"a_dot_block_is_taken_unjudged",
             "",
             "",
             "^\\d{3} ",
             false,
             "",
             "GETINFO config-text\n",
             {{"GETINFO config-text",
               "250+config-text=\r\nSocksPort 9050\r\n250 inside\r\n.\r\n250 OK\r\n"}},
             "> 250+config-text=\r\nSocksPort 9050\r\n250 inside\r\n.\r\n250 OK\r\n> ",
             "[> GETINFO config-text]250+config-text=\r\nSocksPort 9050\r\n250 inside\r\n.\r\n250 "
             "OK\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {},
             "",
             false,
             "",
             "",
             "^\\d{3}\\+"},
        // IMAP's APPEND: its literal goes out once the server asks for it with "+ ", and the
        // answer goes on to its tagged line; a NO instead asks for none.
        Case{"a_continuation_asks_for_the_commands_data",
             "",
             "",
             "",
             false,
             "",
             "APPEND INBOX {11}\nHello World\nAPPEND Nope {2}\nNOOP\n",
             {{"a1 APPEND INBOX {11}", "+ Ready for literal data\r\n"},
              {"Hello World", "a1 OK APPEND completed\r\n"},
              {"a2 APPEND Nope {2}", "a2 NO no such box\r\n"},
              {"a3 NOOP", "a3 OK NOOP\r\n"}},
             "> + Ready for literal data\r\n> a1 OK APPEND completed\r\n> a2 NO no such box\r\n> "
             "a3 OK "
             "NOOP\r\n> ",
             "[> a1 APPEND INBOX {11}]+ Ready for literal data\r\n[end][> Hello World]a1 OK APPEND "
             "completed\r\n[end][> a2 APPEND Nope {2}]a2 NO no such box\r\n[end][> a3 NOOP]a3 OK "
             "NOOP\r\n[end]",
             SessionEnd::finished,
             {{Shape::tagged, "^"}},
             "",
             "",
             {},
             "",
             false,
             "^\\+ ",
             "",
             "",
             {{-1, "\\{\\d+\\}$"}}},
        // A tagged status in any case, and with nothing after it, is judged as it reads: NO and
        // BAD are errors, a word that only begins with one is not.
        Case{"tagged_statuses_in_any_case_and_alone",
             "",
             "",
             "",
             false,
             "",
             "A\nB\nC\n",
             {{"a1 A", "a1 NOTHING odd\r\n"}, {"a2 B", "a2 no\r\n"}},
             "> a1 NOTHING odd\r\n> a2 no\r\n> ",
             "[> a1 A]a1 NOTHING odd\r\n[end][> a2 B]a2 no\r\n[end]",
             SessionEnd::error_answer,
             {{Shape::tagged, "^"}},
             "",
             "",
             {},
             "",
             true},
        Case{"a_tagged_bad_alone_is_an_error",
             "",
             "",
             "",
             false,
             "",
             "A\nB\n",
             {{"a1 A", "a1 BAD\r\n"}},
             "> a1 BAD\r\n> ",
             "[> a1 A]a1 BAD\r\n[end]",
             SessionEnd::error_answer,
             {{Shape::tagged, "^"}},
             "",
             "",
             {},
             "",
             true},
        // A counted header that is an error line too (ManageSieve's "NO {5}" on a refused
        // script) ends the answer after its body, which is no part of the next answer.
        Case{"a_counted_error_header_ends_after_its_body",
             "",
             "",
             "^OK",
             false,
             "",
             "PUTSCRIPT\nNEXT\n",
             {{"PUTSCRIPT", "NO {5}\r\nhello\r\n"}, {"NEXT", "OK\r\n"}},
             "> NO {5}\r\nhello\r\n> OK\r\n> ",
             "[> PUTSCRIPT]NO {5}\r\nhello\r\n[end][> NEXT]OK\r\n[end]",
             SessionEnd::finished,
             {},
             "^NO( |$)",
             "",
             {{-1, "\\{\\d+\\}$"}}},
        // The commands that answer one line get the next line, whatever it says, and the rest
        // of what came is the next answer's; an error line makes it an error answer.
        Case{"a_oneline_answer_is_the_next_line",
             "",
             "",
             "^END$",
             false,
             "",
             "get a\nlist\nget b\n",
             {{"get a", "END of the world\n"}, {"list", "a\nb\nEND\n"}, {"get b", "ERR gone\n"}},
             "> END of the world\n> a\nb\nEND\n> ERR gone\n> ",
             "[> get a]END of the world\n[end][> list]a\nb\nEND\n[end][> get b]ERR gone\n[end]",
             SessionEnd::finished,
             {{Shape::oneline, "^get "}},
             "^ERR"},
        // An answer that ends with the close is judged by --error-match as any other: -e stops
        // at it.
        Case{"an_error_match_makes_a_closed_answer_an_error",
             "",
             "",
             "",
             false,
             "",
             "bogus\nnext\n",
             {{"bogus", "error unknown command 'bogus'\n", true}},
             "> error unknown command 'bogus'\n> ",
             "[> bogus]error unknown command 'bogus'\n[end]",
             SessionEnd::error_answer,
             {{Shape::closed, "^"}},
             "",
             "^error ",
             {},
             "",
             true},
        // SMTP's "354" ends DATA's answer and opens the message's lines, with a count line given
        // or not: the lines go out as data, not as commands.
        Case{"a_last_line_that_opens_data_opens_it_beside_a_count_line",
             "",
             "",
             "^\\d{3}( |$)",
             false,
             "",
             "DATA\nSubject: s\n.\nQUIT\n",
             {{"DATA", "354 go ahead\r\n"},
              {"Subject: s", ""},
              {".", "250 queued\r\n"},
              {"QUIT", "221 bye\r\n"}},
             "> 354 go ahead\r\n> 250 queued\r\n> 221 bye\r\n> ",
             "[> DATA]354 go ahead\r\n[end][> Subject: s][> .]250 queued\r\n[end][> QUIT]221 "
             "bye\r\n[end]",
             SessionEnd::finished,
             {},
             "",
             "",
             {{1, "^ZZZ"}},
             "",
             false,
             "^354"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A literal's lines each count their line end, the last and empty one too: the literal ends with
// it, and the next line is a command again.
TEST(ExactFramingData, ALiteralWhoseLastLineIsEmptyEndsWithIt) {
  DrivenSession d("put {5}\nabc\n\nNOOP\n");
  d.rules.answers.exact = true;
  d.rules.line_end = "\r\n";
  const LinePattern end_line("^OK");
  const LinePattern counted("\\{\\d+\\}$");
  d.rules.answers.end_line = &end_line;
  d.rules.data_counts.push_back({&counted, -1});
  d.server.unread_chunks_wait = true;
  d.server.expect("put {5}\r\n").expect("abc\r\n").expect("\r\n").chunk("OK\r\n");
  d.server.expect("NOOP\r\n").chunk("OK\r\n");
  EXPECT_EQ(d.run(), SessionEnd::finished);
}

// After -e stops at an error, all that had arrived behind it is shown, not one receive's worth.
TEST(ExactFramingData, WhatCameAfterTheErrorThatEndsTheRunIsShownWhole) {
  DrivenSession d("get\nnext\n");
  d.rules.answers.exact = true;
  d.rules.answers.prompt = "";
  d.rules.answers.end_marker = "";
  d.rules.exit_on_error = true;
  const LinePattern end_line("^OK$");
  const LinePattern error_line("^ERR");
  d.rules.answers.end_line = &end_line;
  d.rules.answers.error_line = &error_line;
  d.server.unread_chunks_wait = true;
  const std::string behind(216 * 1024, 'z');
  d.server.expect("get").chunk("ERR\n");
  for (std::size_t at = 0; at < behind.size(); at += 64 * 1024) {
    d.server.chunk(behind.substr(at, 64 * 1024));
  }
  EXPECT_EQ(d.run(), SessionEnd::error_answer);
  EXPECT_EQ(d.out.console, "ERR\n" + behind);
}

// An answer whose line the end marker follows, with no line feed, is judged by the error match
// too; and the end marker stays out of quiet output though the answer is an error answer (it
// once showed there).
TEST(ExactFramingData, TheLastLineBeforeTheEndMarkerIsJudgedAndTheMarkerLeftOut) {
  DrivenSession d("set x\nversion\n");
  d.rules.answers.exact = true;
  d.rules.answers.quiet = true;
  d.rules.answers.end_marker = "\x1a";
  const LinePattern errors("^can't read ");
  d.rules.answers.error_match = &errors;
  d.server.unread_chunks_wait = true;
  d.server.expect("set x").chunk("can't read \"x\"\x1a").expect("version").chunk("0.12\x1a");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, "can't read \"x\"\n0.12\n");
  EXPECT_TRUE(d.session.had_error_answer());
}

// A stream's answer is all that comes until the time limit passes, which ends it well: the next
// command follows, and the record says how it ended. Elsewhere the limit is a failure, as ever.
TEST(ExactFramingData, AStreamEndsAtItsTimeLimit) {
  DrivenSession d("watch\nget\nget\n");
  d.rules.answers.exact = true;
  d.rules.answers.quiet = true;
  const LinePattern watch("^watch$");
  d.rules.shapes = {{&watch, Shape::stream}};
  d.server.expect("watch").chunk("a\n").chunk("b\n").time_out();
  d.server.expect("get").chunk("1 Ok").expect("get").time_out();
  EXPECT_EQ(d.run(), SessionEnd::timed_out);
  EXPECT_EQ(d.out.console, "a\nb\n1 \nException - No answer within 1 s.\n");
  EXPECT_EQ(d.out.records.rfind("[watch text a\n text b\n quiet 4][get text 1  ok 4]", 0), 0U)
      << d.out.records;
}

// A close is how an answer of shape `closed` ends; a reset is a lost connection, said as one.
TEST(ExactFramingData, AResetDoesNotEndAClosedAnswerAsAClose) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    DrivenSession d("QUIT\n");
    d.rules.answers.exact = true;
    d.rules.answers.prompt = "";
    const LinePattern quit("^QUIT");
    d.rules.shapes.push_back({&quit, Shape::closed});
    d.server.expect("QUIT").chunk("221 bye\r\n");
    if (reset) {
      d.server.reset();
    } else {
      d.server.close();
    }
    EXPECT_EQ(d.run(), reset ? SessionEnd::connection_lost : SessionEnd::finished);
    EXPECT_EQ(d.out.console,
              reset ? "221 bye\r\nException - Could not read from socket.\n" : "221 bye\r\n> ");
  }
}

// A command whose answer ends with the close, sent after the server has closed already, gets no
// answer: the connection is lost, not closed by it. It was once an empty answer and status 0.
TEST(ExactFramingData, ACloseThatCameBeforeTheCommandIsNoAnswerToIt) {
  DrivenSession d("a\nQUIT\n");
  d.rules.answers.exact = true;
  d.rules.answers.prompt = "";
  const LinePattern ok("^OK$");
  const LinePattern quit("^QUIT");
  d.rules.answers.end_line = &ok;
  d.rules.shapes.push_back({&quit, Shape::closed});
  d.server.expect("a").chunk("OK\n").close();
  EXPECT_EQ(d.run(), SessionEnd::connection_lost);
  EXPECT_EQ(d.out.console, "OK\n> Exception - Could not read from socket.\n");
}

}  // namespace
