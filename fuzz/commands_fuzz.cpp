// Properties of the server's commands over any command text: one answer, which ends with "Ok"
// and holds it nowhere else, or is "Syntax error" alone; never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/commands.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The memory and the radix carry over from input to input, as they do for a real session.
  static ServerState state;
  static Session session;
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const std::string text = whole_text(run_command(command, session, state));
  if (text == "Syntax error") {
    return 0;
  }
  require(text.size() >= 2 && text.compare(text.size() - 2, 2, "Ok") == 0);
  const std::string_view body(text.data(), text.size() - 2);
  require(body.find("Ok") == std::string_view::npos);
  require(body.find("Syntax error") == std::string_view::npos);
  require(body.empty() || body.back() == '\n');
  return 0;
}
