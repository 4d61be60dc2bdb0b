// The vty profile as it ships, through the session: the prompts of the common router, switch,
// shell and bootloader families end their answers, lines that only look like one do not, and
// each pager is paged on with nothing of it left in quiet output or the records; each case with
// the device's bytes whole, one by one and in random pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "client/process/command_line.h"
#include "client/process/profile_places.h"
#include "client/process/run_rules.h"
#include "net/system_places.h"
#include "tests/support/byte_cuts.h"
#include "tests/support/driven_session.h"

namespace {

ClientOptions vty_options() {
  const std::string shipped =
      (std::filesystem::path(net::program_file()).parent_path() / "profiles").string();
  std::vector<const char*> argv{"cmdcon", "--profile", "vty", "-q", "81"};
  const CommandLine line =
      parse_command_line(static_cast<int>(argv.size()), argv.data(),
                         [&](std::string_view item) { return find_profile(item, {shipped}); });
  EXPECT_EQ(line.outcome, CommandLineOutcome::run);
  return line.options;
}

// The device greets with `prompt`, and answers "show x" with `answer` and the prompt again.
std::string quiet_output(const ClientOptions& options, const std::string& prompt,
                         const std::string& answer, const std::vector<std::string>& pages = {}) {
  std::string console;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int how = 0; how < cut_ways; ++how) {
    SCOPED_TRACE(cut_name(how, seed));
    DrivenSession d("show x\n");
    d.rules = session_rules(options);
    d.server.unread_chunks_wait = true;
    for (const std::string& piece : cut(prompt, how, random)) {
      d.server.chunk(piece);
    }
    d.server.expect("show x\r\n");
    for (const std::string& piece : cut(answer, how, random)) {
      d.server.chunk(piece);
    }
    for (const std::string& page : pages) {
      d.server.expect(" ");
      for (const std::string& piece : cut(page, how, random)) {
        d.server.chunk(piece);
      }
    }
    for (const std::string& piece : cut(prompt, how, random)) {
      d.server.chunk(piece);
    }
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_NE(d.out.records.find("show x prompt " + prompt + " ok "), std::string::npos)
        << d.out.records;
    if (how == 0) {
      console = d.out.console;
    } else {
      EXPECT_EQ(d.out.console, console);
    }
  }
  return console;
}

TEST(VtyProfile, EndsAnswersAtThePromptsOfEachFamily) {
  const ClientOptions options = vty_options();
  for (const char* prompt :
       {"r1> ", "r1# ", "r1(config-if)# ", "admin@mx1> ", "admin@mx1# ", "RP/0/RSP0/CPU0:xr1# ",
        "A:pe1# ", "*A:pe1# ", "[admin@gw] > ", "[admin@gw] /ip> ", "[root@host ~]# ",
        "user@host:~$ ", "/ # ", "=> "}) {
    SCOPED_TRACE(prompt);
    EXPECT_EQ(quiet_output(options, prompt, "x is up\r\n"), "x is up\r\n");
  }
}

// Lines of an answer that begin as a prompt does, but go on, end nothing.
TEST(VtyProfile, LinesThatOnlyBeginAsAPromptEndNothing) {
  const ClientOptions options = vty_options();
  const std::string answer = "C>* 10.0.0.0/8 is directly connected, eth0\r\nr2#is not one\r\n";
  EXPECT_EQ(quiet_output(options, "r1# ", answer), answer);
}

TEST(VtyProfile, PagesOnAtEachPagerAndLeavesItOut) {
  const ClientOptions options = vty_options();
  const std::vector<std::string> erases = {
      "\r          \r", "\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b", "\r\x1b[K"};
  for (const char* pager : {"--More--", " --More-- ", "-- More --", "<--- More --->",
                            "---(more)---", "-- MORE --", "Press any key to continue"}) {
    for (const std::string& erase : erases) {
      SCOPED_TRACE(std::string(pager) + ", erased by " + std::to_string(erase.size()) + " bytes");
      EXPECT_EQ(
          quiet_output(options, "r1# ", std::string("line 1\r\n") + pager, {erase + "line 2\r\n"}),
          "line 1\r\nline 2\r\n");
    }
  }
}

}  // namespace
