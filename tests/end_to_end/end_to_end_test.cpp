// The command loop through the real binary over real TCP: what only a socket shows, where each
// piece the listener sends arrives in a receive of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_compare.h"

namespace {

// The script must be complete before this call, because the listener starts first. `dir` is the
// client's working folder, so a relative redirect such as `> F` can be read back from it.
ProcessResult session(ScriptedListener& server, const std::string& input, const TempDir& dir) {
  server.start();
  const ProcessResult r = run_cmdcon({std::to_string(server.port())}, input, dir.path());
  server.finish();
  return r;
}

TEST(EndToEnd, ReceivesRelayToConsoleAndFile) {
  TempDir dir;
  ScriptedListener server;
  // The length 7 keeps the leading NUL, where the literal alone would make an empty string.
  // Nothing of that piece is expected on the console. The "Ok" in "Ok\n" is not the end, since a
  // line feed follows it.
  server.expect("md").send("first\n").send(std::string("\0hidden", 7)).send("k").send("Ok\n");
  server.send("last\nOk").expect("md").send("a\n").send("b\nOk");
  const ProcessResult r = session(server, "md\nmd > F\nquit\n", dir);
  expect_run(r, banner + "Ok> first\nkOk\nlast\nOk> Ok> \n", 0);
  EXPECT_EQ(dir.read("F"), "a\nb\n");
}

// A 500-byte receive takes all but the "k" of a 501-byte answer; the "Ok" is still its end.
TEST(EndToEnd, AFinalOkSplitByTheReceiveSizeEndsTheAnswer) {
  TempDir dir;
  const std::string text(499, 't');
  ScriptedListener server;
  // 499 + 2 = 501 bytes, so the "O" arrives before it can be known as part of the marker, and must
  // not reach the file.
  server.expect("a").send(text + "Ok").expect("b").send(text + "Ok");
  const ProcessResult r = session(server, "a\nb > F\nquit\n", dir);
  expect_run(r, banner + "Ok> " + text + "Ok> Ok> \n", 0);
  EXPECT_EQ(dir.read("F"), text);
}

TEST(EndToEnd, AChunkEndingInOkEndsTheAnswerThere) {
  TempDir dir;
  ScriptedListener server;
  // "rest\nOk" comes after the first answer has ended, so it is taken as the answer to "two", and
  // "second" is not shown.
  server.expect("one").send("early Ok").send("rest\nOk").expect("two").send("second\nOk");
  const ProcessResult r = session(server, "one\ntwo\nquit\n", dir);
  expect_run(r, banner + "Ok> early Ok> rest\nOk> \n", 0);
}

TEST(EndToEnd, LargeAnswersAndCommandsPassWhole) {
  TempDir dir;
  std::string answer;
  for (int i = 0; answer.size() < 3'000'000; ++i) {
    answer += "line " + std::to_string(i) + "\n";
  }
  const std::string command(200'000, 'c');
  ScriptedListener server;
  server.expect(command).send(answer + "Ok").expect("again").send(answer + "Ok");
  const ProcessResult r = session(server, command + "\nagain > F\nquit\n", dir);
  expect_run(r, banner + "Ok> " + answer + "Ok> Ok> \n", 0);
  EXPECT_TRUE(same_text(dir.read("F"), answer));
}

TEST(EndToEnd, TerminateEndsTheRunAfterItsAnswer) {
  TempDir dir;
  ScriptedListener server;
  // The script expects no "help": the lines after "terminate" must not be carried out.
  server.expect("terminate").send("Terminating\nOk");
  const ProcessResult r = session(server, "terminate\nhelp\nquit\n", dir);
  expect_run(r, banner + "Ok> Terminating\nOk> \n", 0);
}

TEST(EndToEnd, EndOfInputEndsTheRun) {
  TempDir dir;
  ScriptedListener server;
  // The input has no line feed, yet "a" still runs as a command.
  server.expect("a").send("1Ok");
  expect_run(session(server, "a", dir), banner + "Ok> 1Ok> \n", 0);
}

// A script whose commands are followed by what another program reads: what cmdcon read of a
// file past its last line is given back, as the C library's streams give it back at exit.
TEST(PosixInput, WhatFollowsTheLastLineTakenIsLeftInTheFileForTheNextReader) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1Ok");
  server.start();
  dir.write("input", "a\nquit\nafter\n" + std::string(10000, 'x') + "\nend\n");
  std::string client;
  for (const std::string& word : client_command({"-q", std::to_string(server.port())})) {
    client += "'" + word + "' ";
  }
  const ProcessResult r =
      run_process({"sh", "-c", "{ " + client + "; cat; } < '" + dir.file("input") + "'"});
  server.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\nafter\n" + std::string(10000, 'x') + "\nend\n");
}

TEST(EndToEnd, AClosedConnectionEndsTheRunWithStatusOne) {
  TempDir dir;
  ScriptedListener server;
  // The last "O" could begin the marker; once the connection closes it is plain text and belongs
  // in the file.
  server.expect("md").send("partial O").close();
  const ProcessResult r = session(server, "md > F\nhelp\n", dir);
  expect_run(r, banner + "Ok> Exception - Could not read from socket.\n\n", 1);
  EXPECT_EQ(dir.read("F"), "partial O");
}

}  // namespace
