// What the server says while the client waits for its next line is written, and logged, as it
// comes: before the next line exists at all. Direct and through the splitting proxies alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/splitting_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_compare.h"

namespace {

struct Heard {
  std::string out;
  std::string log;
  int status;
};

// The text, its line ends as Windows' text mode left them or not: the line ends are not the point
// here.
std::string without_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// One run with `options`, the server's news sent before the client has any line, which the test
// gives only once the client has written the news out.
Heard news_then_a_command(const std::vector<std::string>& options, const std::string& news,
                          SplittingProxy::Cut* cut, std::uint32_t seed) {
  TempDir dir;
  ScriptedListener server;
  server.send("news one\nnews tw").send("o\n").expect("md").send("7\nOk");
  server.start();
  std::unique_ptr<SplittingProxy> proxy =
      cut == nullptr ? nullptr : std::make_unique<SplittingProxy>(server.port(), *cut, seed);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--log", dir.file("log"), "--timestamps"});
  args.push_back(std::to_string(proxy ? proxy->port() : server.port()));
  ProcessOptions process;
  process.input_stays_open = true;
  RunningProcess client(client_command(args), process);
  const bool heard = client.wait_for_output(news);
  EXPECT_TRUE(heard) << "the news waited for a line";
  EXPECT_TRUE(client.feed("md\n"));
  client.end_input();
  const ProcessResult r = client.finish();
  server.finish();
  return {without_returns(r.out), without_returns(dir.read_bytes("log")), r.status};
}

// The log's lines, their stamps left out.
std::vector<std::string> unstamped(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    lines.push_back(line.substr(line.find(' ') + 1));
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return lines;
}

TEST(Live, TheServersNewsIsWrittenAndLoggedBeforeTheNextLineComes) {
  struct Form {
    std::vector<std::string> options;
    std::string news;  // the last of it as the output has it, in Windows' text mode or not
    std::string out;
  };
  const std::vector<Form> forms = {
      {{}, to_text_mode("news two\n"), banner + "Ok> news one\nnews two\n7\nOk> "},
      {{"--json"},
       "news two\\n\"}\n",
       "{\"unsolicited\":\"news one\\n\"}\n{\"unsolicited\":\"news two\\n\"}\n{\"command\":"
       "\"md\",\"answer\":\"7\\nOk\",\"end\":\"ok\""},
  };
  const std::uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const Form& form : forms) {
    SplittingProxy::Cut bytes = SplittingProxy::Cut::bytes;
    SplittingProxy::Cut random = SplittingProxy::Cut::random;
    const Heard direct = news_then_a_command(form.options, form.news, nullptr, seed);
    EXPECT_EQ(direct.status, 0);
    EXPECT_EQ(direct.out.substr(0, form.out.size()), form.out);
    const std::vector<std::string> log = unstamped(direct.log);
    ASSERT_GE(log.size(), 3u) << direct.log;
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"news one", "news two", "> md"}));
    for (SplittingProxy::Cut* cut : {&bytes, &random}) {
      const Heard split = news_then_a_command(form.options, form.news, cut, seed);
      EXPECT_EQ(split.status, direct.status);
      if (form.options.empty()) {
        EXPECT_TRUE(same_text(split.out, direct.out));
      } else {
        // The objects but for their times.
        EXPECT_EQ(split.out.substr(0, form.out.size()), form.out);
      }
      EXPECT_EQ(unstamped(split.log), log);
    }
  }
}

}  // namespace
