// JSON Lines of random answers in random receives: each object must read as JSON by a reader of
// its own, and its answer must give back exactly the bytes that were shown.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/output/console.h"
#include "client/output/json_records.h"
#include "tests/support/json_reading.h"

namespace {

// Feeds one answer to JsonRecords in pseudo-random pieces, collects the output in memory, then
// parses it back and compares the bytes. Slices of the same input serve as command and failure
// text. A broken property aborts, which the fuzzer reports as a crash.
void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

class TextConsole : public Console {
 public:
  void put(std::string_view text) override { text_.append(text); }
  void write_out() override {}
  int failure() const override { return 0; }
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  // The low bit is forced on because xorshift never leaves zero: a first byte of 0 starts at 1.
  std::uint32_t state = data[0] | 1u;
  const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  TextConsole console;
  JsonRecords records(console);
  records.begin(answer.substr(0, answer.size() / 4), false);
  for (std::size_t at = 0; at < answer.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Pieces are 1 to 9 bytes, capped at what is left, so a multibyte character can be split
    // between calls.
    const std::size_t piece = std::min<std::size_t>(1 + state % 9, answer.size() - at);
    records.text(answer.substr(at, piece));
    at += piece;
  }
  records.end("ok", answer.substr(answer.size() / 2), answer.size());
  const std::string& line = console.text_;
  // A line feed inside the answer must come out escaped, since the only raw one ends the record.
  require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  const auto fields = json_object_fields(std::string_view(line).substr(0, line.size() - 1));
  require(fields.has_value());
  const auto bytes_of = [&](const char* name) {
    const std::string& text = fields->at(name);
    return json_string_bytes(std::string_view(text).substr(1, text.size() - 2));
  };
  require(fields->count("answer") == 1 && bytes_of("answer") == std::string(answer));
  require(bytes_of("command") == std::string(answer.substr(0, answer.size() / 4)));
  const std::string failure(answer.substr(answer.size() / 2));
  // The failure is empty only when the answer is: a single byte gives substr(0), that whole byte.
  require(fields->count("failure") == (failure.empty() ? 0u : 1u));
  require(failure.empty() || bytes_of("failure") == failure);
  return 0;
}
