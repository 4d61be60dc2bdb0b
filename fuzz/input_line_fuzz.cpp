// Properties of the line split over any line: no byte is lost (command, spaces, ">", spaces and
// target give the line back), the command never ends in a space, and only the first ">" counts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/core/input_line.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

bool only_spaces(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const SplitLine split = split_redirect(line);
  const std::size_t sign = line.find('>');
  if (!split.redirected) {
    require(sign == std::string_view::npos);
    require(split.command == line && split.target.empty());
    return 0;
  }
  require(sign != std::string_view::npos);
  require(split.command.empty() || split.command.back() != ' ');
  require(split.target.empty() || split.target.front() != ' ');
  require(split.command.size() <= sign && split.target.size() < line.size() - sign);
  const std::size_t before = sign - split.command.size();
  const std::size_t after = line.size() - sign - 1 - split.target.size();
  const std::string rebuilt = std::string(split.command) + std::string(before, ' ') + ">" +
                              std::string(after, ' ') + std::string(split.target);
  require(rebuilt == line);
  require(only_spaces(line.substr(split.command.size(), before)));
  require(split.command.find('>') == std::string_view::npos);
  return 0;
}
