#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <string>
#include <vector>

#include "client/output/console.h"
#include "client/output/json_records.h"
#include "client/output/json_text.h"
#include "client/output/target_outputs.h"
#include "tests/support/json_reading.h"

namespace {

using namespace std::string_literals;

// The text JsonText makes of `pieces`, read back by the independent reader.
std::optional<std::string> round_trip(const std::vector<std::string>& pieces) {
  // One JsonText takes all the pieces, because a character may begin in one and end in the next.
  // finish comes last: until then the start of a character may still be completed.
  JsonText text;
  std::string out;
  for (const auto& piece : pieces) {
    text.take(piece, out);
  }
  text.finish(out);
  return json_string_bytes(out);
}

TEST(JsonText, WritesUtf8AsItselfAndEveryOtherByteAsALoneSurrogate) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"plain text", "plain text"},
      {"\"q\" \\ /", "\\\"q\\\" \\\\ /"},
      {"\n\r\t\b\f\x01\x1f\x7f", "\\n\\r\\t\\b\\f\\u0001\\u001f\x7f"},
      {"\0"s, "\\u0000"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc3", "\\udcc3"},                                   // cut short by the end
      {"\xc3(", "\\udcc3("},                                 // a continuation that is not one
      {"\x80\xbf", "\\udc80\\udcbf"},                        // continuations alone
      {"\xc0\x80", "\\udcc0\\udc80"},                        // an overlong zero
      {"\xe0\x80\x80", "\\udce0\\udc80\\udc80"},             // overlong
      {"\xed\xa0\x80", "\\udced\\udca0\\udc80"},             // a surrogate
      {"\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},  // past U+10FFFF
      {"\xff\xfe", "\\udcff\\udcfe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.bytes), "\"" + c.json + "\"") << c.bytes;
  }
}

// Every byte value, alone and in one text, and texts of valid and invalid UTF-8 cut at every
// byte: the reader gets back exactly the bytes.
TEST(JsonText, EveryByteComesBackWhereverTheTextIsCut) {
  // With the values in rising order no lead byte is followed by a continuation, so the upper half
  // of this text is 128 single invalid bytes.
  std::string all;
  for (int value = 0; value < 256; ++value) {
    const std::string one(1, static_cast<char>(value));
    EXPECT_EQ(round_trip({one}), one) << value;
    all += one;
  }
  EXPECT_EQ(round_trip({all}), all);
  const std::string mixed =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xe2\x82x\xed\xa0\x80\xff\"\n";
  for (std::size_t cut = 0; cut <= mixed.size(); ++cut) {
    // second starts at cut and both run to the size, so pieces may be empty and a character of
    // four bytes can be split over all three.
    for (std::size_t second = cut; second <= mixed.size(); ++second) {
      EXPECT_EQ(
          round_trip({mixed.substr(0, cut), mixed.substr(cut, second - cut), mixed.substr(second)}),
          mixed)
          << cut << " " << second;
    }
  }
}

// A clock that moves on 1.25 ms at each look.
JsonRecords::Clock ticking() {
  // The count lives in the returned closure, so each clock starts at zero. The expected 1.250 ms
  // holds only while the looks that begin and end a record follow one another; a further look in
  // between would give 2.500.
  return [tick = 0]() mutable {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(1250 * tick++));
  };
}

TEST(JsonRecords, AnObjectForEachAnswerInItsOrder) {
  GatheredText console;
  JsonRecords records(console, ticking());
  records.begin({}, true);
  records.text("OK MPD 0.23.5\n");
  records.end("ok", {}, 14);
  records.begin("eval 1", false);
  records.text("0x");
  records.text("1\nOk");
  records.end("ok", {}, 6);
  records.begin("bogus", false);
  records.text("Syntax error");
  records.end("error", {}, 12);
  records.begin("md", false);
  records.text("part");
  records.end("timeout", "No answer within 1 s.", 4);
  records.begin("md", false);
  records.end("closed", "Could not read from socket.", 0);
  records.begin("md > F", false);
  records.end("stopped", {}, 0);
  records.begin("md", false);
  records.file("F");
  records.end("ok", {}, 30);
  records.begin("eval 2", false);  // no longer redirected: an empty answer is said
  records.end("closed", "Could not read from socket.", 0);
  records.begin("md", false);
  records.file("/dev/full");
  records.file_error("Could not write to file \"/dev/full\"");
  records.text("lost\n");
  records.end("ok", {}, 7);
  EXPECT_EQ(
      console.text(),
      "{\"greeting\":true,\"answer\":\"OK MPD 0.23.5\\n\",\"end\":\"ok\",\"ms\":1.250,"
      "\"bytes\":14}\n"
      "{\"command\":\"eval 1\",\"answer\":\"0x1\\nOk\",\"end\":\"ok\",\"ms\":1.250,"
      "\"bytes\":6}\n"
      "{\"command\":\"bogus\",\"answer\":\"Syntax error\",\"end\":\"error\",\"ms\":1.250,"
      "\"bytes\":12}\n"
      "{\"command\":\"md\",\"answer\":\"part\",\"end\":\"timeout\",\"failure\":\"No answer "
      "within 1 s.\",\"ms\":1.250,\"bytes\":4}\n"
      "{\"command\":\"md\",\"answer\":\"\",\"end\":\"closed\",\"failure\":\"Could not read "
      "from socket.\",\"ms\":1.250,\"bytes\":0}\n"
      "{\"command\":\"md > F\",\"answer\":\"\",\"end\":\"stopped\",\"ms\":1.250,\"bytes\":0}\n"
      "{\"command\":\"md\",\"file\":\"F\",\"end\":\"ok\",\"ms\":1.250,\"bytes\":30}\n"
      "{\"command\":\"eval 2\",\"answer\":\"\",\"end\":\"closed\",\"failure\":\"Could not "
      "read from socket.\",\"ms\":1.250,\"bytes\":0}\n"
      "{\"command\":\"md\",\"file\":\"/dev/full\",\"file_error\":\"Could not write to file "
      "\\\"/dev/full\\\"\",\"answer\":\"lost\\n\",\"end\":\"ok\",\"ms\":1.250,"
      "\"bytes\":7}\n");
  // Each line reads back as an object.
  std::size_t start = 0;
  for (std::size_t end; (end = console.text().find('\n', start)) != std::string::npos;) {
    EXPECT_TRUE(json_object_fields(console.text().substr(start, end - start)).has_value());
    start = end + 1;
  }
}

// A prompt belongs to the answer it ended: an answer cut short after it names none.
TEST(JsonRecords, APromptIsTheAnswersOwn) {
  GatheredText console;
  JsonRecords records(console, ticking());
  records.begin("show x", false);
  records.text("x\r\n");
  records.prompt("r1> ");
  records.end("ok", {}, 7);
  records.begin("show y", false);
  records.end("timeout", "No answer within 1 s.", 0);
  EXPECT_EQ(console.text(),
            "{\"command\":\"show x\",\"answer\":\"x\\r\\n\",\"prompt\":\"r1> \",\"end\":\"ok\","
            "\"ms\":1.250,\"bytes\":7}\n"
            "{\"command\":\"show y\",\"answer\":\"\",\"end\":\"timeout\",\"failure\":\"No answer "
            "within 1 s.\",\"ms\":1.250,\"bytes\":0}\n");
}

// Events that come while an answer's object is open wait for it to end, but not without bound:
// a server streaming them inside one answer once grew the client by gigabytes.
TEST(JsonRecords, EventsHeldWhileAnAnswerIsOpenAreBounded) {
  GatheredText console;
  JsonRecords records(console, ticking());
  records.begin("SETEVENTS BW", false);
  const std::string line(100, 'e');
  const std::size_t object = std::string("{\"event\":\"\"}\n").size() + line.size();
  const std::size_t held = JsonRecords::most_held_event_bytes / object;
  for (std::size_t i = 0; i < held + 5000; ++i) {
    records.event(line);
  }
  EXPECT_EQ(console.text(), "{\"command\":\"SETEVENTS BW\"");  // no event inside it
  records.end("ok", {}, 0);
  const std::string& out = console.text();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(held + 2));
  EXPECT_NE(out.find("\n{\"events_dropped\":5000}\n"), std::string::npos);
  records.event("after");  // none is held once the answer has ended
  EXPECT_EQ(out.substr(out.size() - 18), "{\"event\":\"after\"}\n");
}

// The start of a character that the end of an answer cut off belongs to that answer alone.
TEST(JsonRecords, ACharacterCutOffByTheEndOfAnAnswerStaysInIt) {
  GatheredText console;
  JsonRecords records(console, ticking());
  records.begin("a", false);
  records.text("\xe2\x82");
  records.end("timeout", {}, 2);
  records.begin("b", false);
  records.text("\xac");
  records.end("ok", {}, 1);
  EXPECT_EQ(console.text(),
            "{\"command\":\"a\",\"answer\":\"\\udce2\\udc82\",\"end\":\"timeout\",\"ms\":1.250,"
            "\"bytes\":2}\n"
            "{\"command\":\"b\",\"answer\":\"\\udcac\",\"end\":\"ok\",\"ms\":1.250,\"bytes\":1}\n");
}

TEST(JsonRecords, NamesTheTargetWhenItHasOne) {
  GatheredText console;
  JsonRecords records(console, ticking(), "127.0.0.1:4000");
  records.begin("info", false);
  records.end("ok", {}, 2);
  EXPECT_EQ(console.text(),
            "{\"command\":\"info\",\"target\":\"127.0.0.1:4000\",\"answer\":\"\",\"end\":\"ok\","
            "\"ms\":1.250,\"bytes\":2}\n");
}

}  // namespace
