// Where the programs under test come from and how a run of the client is checked.
#include "tests/support/client_under_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/support/text_compare.h"

namespace {

// Builds the command that starts the client from environment variables, runs it through
// run_process and checks the outcome with GoogleTest expectations. Each variable is read anew at
// every call, and one that is set but empty counts as unset, so that its fallback applies. A run
// passes from run_cmdcon to run_cmdcon_bytes, which starts the process and converts standard
// error; run_cmdcon then converts standard output as well. Tests hand the result to expect_run or
// expect_run_matching.
std::string environment(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? std::string(fallback) : std::string(value);
}

std::string client_path() {
  return environment("CMDCON_CLIENT", CMDCON_BUILT_CLIENT);
}

// Outputs of any size, cut short: a failure report has to stay readable.
std::string describe(const ProcessResult& run) {
  constexpr std::size_t most = 4000;
  // A text of 10000 bytes is shown as its first 4000 and then "... (10000 bytes in all)"; one of
  // exactly 4000 is shown whole.
  const auto cut = [](const std::string& text) {
    return text.size() <= most
               ? text
               : text.substr(0, most) + "\n... (" + std::to_string(text.size()) + " bytes in all)";
  };
  return "status " + std::to_string(run.status) + (run.timed_out ? " (timed out)" : "") +
         "\nstandard output:\n" + cut(run.out) + "\nstandard error:\n" + cut(run.err);
}

}  // namespace

std::vector<std::string> client_command(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::istringstream launcher(environment("CMDCON_LAUNCHER"));
  // The launcher is split at white space and quotes have no meaning in it, so two words give two
  // arguments; the client's path and `args` are added unsplit and may contain spaces.
  for (std::string word; launcher >> word;) {
    command.push_back(word);
  }
  command.push_back(client_path());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string client_invocation_name() {
  return environment("CMDCON_INVOCATION_NAME", client_path().c_str());
}

bool client_is_emulated() {
  return !environment("CMDCON_LAUNCHER").empty();
}

std::string from_text_mode(const std::string& text) {
  if (environment("CMDCON_TEXT_MODE") != "crlf") {
    return text;
  }
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR directly before a line feed is dropped: "a\r\r\n" becomes "a\r\n", and a lone CR
    // stays for the comparison to show.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      plain += "<line feed without CR>";
    }
    plain += text[i];
  }
  return plain;
}

std::string to_text_mode(const std::string& text) {
  if (environment("CMDCON_TEXT_MODE") != "crlf") {
    return text;
  }
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') {
      crlf += '\r';
    }
    crlf += c;
  }
  return crlf;
}

ProcessResult run_cmdcon(const std::vector<std::string>& args, const std::string& input,
                         const std::string& directory) {
  ProcessOptions options;
  options.input = input;
  options.directory = directory;
  return run_cmdcon(args, options);
}

namespace {

// A status the client never ends with, and no output at all: the emulator failed to start it
// (Wine, now and then, under load, with status 66). The client never ran, so nothing of the test
// was used up: it is started once more, and the test's log says so.
bool emulator_did_not_start_it(const ProcessResult& run) {
  // Statuses 0 to 4 are the client's own and those above 128 mean that a signal ended it; neither
  // leads to a second start, so a crash stays visible.
  const bool own_status = (run.status >= 0 && run.status <= 4) || run.status > 128;
  return client_is_emulated() && !own_status && run.out.empty() && run.err.empty();
}

}  // namespace

ProcessResult run_cmdcon_bytes(const std::vector<std::string>& args,
                               const ProcessOptions& options) {
  ProcessResult result = run_process(client_command(args), options);
  // Judged on the outputs as they came, before any conversion. The second result is returned
  // whatever it is, so a start that fails twice reaches the test.
  if (emulator_did_not_start_it(result)) {
    std::fprintf(stderr, "the emulator did not start the client (status %d); starting it again\n",
                 result.status);
    result = run_process(client_command(args), options);
  }
  result.err = from_text_mode(result.err);
  return result;
}

ProcessResult run_cmdcon(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessResult result = run_cmdcon_bytes(args, options);
  result.out = from_text_mode(result.out);
  return result;
}

void expect_run(const ProcessResult& run, const std::string& out, int status) {
  EXPECT_TRUE(same_text(run.out, out)) << describe(run);
  EXPECT_EQ(run.status, status) << describe(run);
  EXPECT_FALSE(run.timed_out) << describe(run);
}

void expect_run_matching(const ProcessResult& run, const std::string& start,
                         const std::string& rest, int status) {
  const bool starts = run.out.compare(0, start.size(), start) == 0;
  // The && keeps substr from throwing when the output is shorter than `start`; regex_match has to
  // cover all that follows, not just a part of it.
  EXPECT_TRUE(starts && std::regex_match(run.out.substr(start.size()), std::regex(rest)))
      << "expected " << start << rest << "\n"
      << describe(run);
  EXPECT_EQ(run.status, status) << describe(run);
  EXPECT_FALSE(run.timed_out) << describe(run);
}

std::string server_path() {
  return environment("CMDCON_SERVER", CMDCON_BUILT_SERVER);
}
