// --json through the real client: exact objects for each way an answer ends, every byte of an
// answer recoverable, and the output read by Python's own JSON reader.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/installed.h"
#include "tests/support/json_reading.h"
#include "tests/support/real_server.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

std::string port_of(const ScriptedListener& server) {
  return std::to_string(server.port());
}

// The output with each "ms" figure, which no test can know, written 0.
std::string timeless(const std::string& out) {
  return std::regex_replace(out, std::regex("\"ms\":[0-9]+\\.[0-9]{3},"), "\"ms\":0,");
}

TEST(Json, AnObjectForEachWayAnAnswerEnds) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1\n").send("Ok").expect("bad").send("Syntax error");
  server.expect("md").send("x\nOk").expect("md").send("y\nOk");
  server.expect("slow").send("part").hold();
  server.start();
  ProcessOptions in_dir;
  in_dir.directory = dir.path();
  const ProcessResult r =
      run_cmdcon_bytes({"--json", "-t", "5", "-c", "a", "-c", "bad", "-c", "md > F", "-c",
                        "md > /dev/full", "-c", "slow", "-c", "never", port_of(server)},
                       in_dir);
  server.finish();
  EXPECT_EQ(timeless(r.out),
            "{\"command\":\"a\",\"answer\":\"1\\nOk\",\"end\":\"ok\",\"ms\":0,\"bytes\":4}\n"
            "{\"command\":\"bad\",\"answer\":\"Syntax error\",\"end\":\"error\",\"ms\":0,"
            "\"bytes\":12}\n"
            "{\"command\":\"md\",\"file\":\"F\",\"end\":\"ok\",\"ms\":0,\"bytes\":4}\n"
            "{\"command\":\"md\",\"file\":\"/dev/full\",\"file_error\":\"Could not write to file "
            "\\\"/dev/full\\\"\",\"answer\":\"y\\n\",\"end\":\"ok\",\"ms\":0,\"bytes\":4}\n"
            "{\"command\":\"slow\",\"answer\":\"part\",\"end\":\"timeout\",\"failure\":\"No answer "
            "within 5 s.\",\"ms\":0,\"bytes\":4}\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.read("F"), "x\n");
}

TEST(Json, AClosedConnectionEndsItsObject) {
  ScriptedListener server;
  server.expect("md").send("half").close();
  server.start();
  const ProcessResult r = run_cmdcon_bytes({"--json", "-c", "md", port_of(server)});
  server.finish();
  EXPECT_EQ(timeless(r.out),
            "{\"command\":\"md\",\"answer\":\"half\",\"end\":\"closed\",\"failure\":\"Could not "
            "read from socket.\",\"ms\":0,\"bytes\":4}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Exception - Could not read from socket.\n");
}

// Every byte value, zero bytes kept with --binary, cut into receives anywhere: the answer's text
// gives back exactly the bytes received, by the writer's rule, to the independent reader.
TEST(Json, EveryByteOfAnAnswerCanBeRecovered) {
  std::string answer;
  for (int value = 0; value < 256; ++value) {
    answer += static_cast<char>(value);
  }
  answer += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc3(\xed\xa0\x80";
  ScriptedListener server;
  server.expect("dump").send(answer.substr(0, 100)).send(answer.substr(100, 100));
  server.send(answer.substr(200) + "Ok");
  server.start();
  const ProcessResult r = run_cmdcon_bytes({"--json", "--binary", "-c", "dump", port_of(server)});
  server.finish();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  const auto fields = json_object_fields(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(fields.has_value()) << r.out;
  const std::string& text = fields->at("answer");
  EXPECT_EQ(json_string_bytes(text.substr(1, text.size() - 2)), answer + "Ok");
  EXPECT_EQ(fields->at("bytes"), std::to_string(answer.size() + 2));
}

// The greeting has an object of its own, first.
TEST(Json, TheGreetingHasAnObjectOfItsOwn) {
  ScriptedListener server;
  server.send("220 hi\r\n").expect("QUIT\r\n").send("221 Bye\r\n");
  server.start();
  const ProcessResult r =
      run_cmdcon_bytes({"--json", "--profile", "smtp", "-c", "QUIT", port_of(server)});
  server.finish();
  EXPECT_EQ(timeless(r.out),
            "{\"greeting\":true,\"answer\":\"220 hi\\r\\n\",\"end\":\"ok\",\"ms\":0,\"bytes\":8}\n"
            "{\"command\":\"QUIT\",\"answer\":\"221 Bye\\r\\n\",\"end\":\"ok\",\"ms\":0,"
            "\"bytes\":9}\n");
  EXPECT_EQ(r.status, 0);
}

// The README's line, read by Python, against the reference server; and the decoding rule that
// gives back the received bytes.
TEST(Json, PythonReadsEveryObject) {
  REQUIRE_INSTALLED(program_installed(system_python), "python3");
  TempDir dir;
  ServerProcess server;
  ProcessOptions options;
  options.stdout_file = dir.file("out");
  const ProcessResult r = run_cmdcon_bytes(
      {"--json", "-c", "eval 1", "-c", "bogus", std::to_string(server.port())}, options);
  EXPECT_EQ(r.status, 0);
  const ProcessResult python = run_process(
      {system_python, "-c",
       "import json,sys\n"
       "objects = [json.loads(l) for l in open(sys.argv[1])]\n"
       "print([(o['command'], o['answer'].encode('utf-8', 'surrogateescape'), o['end']) "
       "for o in objects])",
       dir.file("out")});
  EXPECT_EQ(python.out, "[('eval 1', b'0x1\\nOk', 'ok'), ('bogus', b'Syntax error', 'error')]\n")
      << python.err;
}

}  // namespace
