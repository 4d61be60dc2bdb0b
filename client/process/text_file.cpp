// Reading a small text file, and its lines.
#include "client/process/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

// Reads a whole file of limited size into memory and splits text into lines. The kind of file is
// checked before it is opened, because opening a pipe could already wait; a path that cannot be
// examined goes on to the opening, whose error then says why.
TextFile read_text_file(const std::string& path, std::size_t most, bool pipes_too) {
  TextFile file;
  // A pipe or a device would be waited on, or read without end, before anything is connected.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !(pipes_too && status.type() == std::filesystem::file_type::fifo)) {
    file.failure =
        std::filesystem::is_directory(status) ? "it is a folder" : "it is not a regular file";
    return file;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rb"),
                                                               std::fclose);
  if (!stream) {
    file.failure = std::strerror(errno);
    return file;
  }
  // One byte more than allowed is asked for, which tells a file of exactly the limit from a larger
  // one without reading the rest.
  file.text.resize(most + 1);
  file.text.resize(std::fread(file.text.data(), 1, file.text.size(), stream.get()));
  if (std::ferror(stream.get()) != 0) {
    file.failure = std::strerror(errno);
  } else if (file.text.size() > most) {
    file.too_large = true;
  }
  return file;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    // A line feed ends a line and does not begin another: "a\n" is one line, "a\n\n" is "a" and an
    // empty one.
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  }
  return lines;
}
