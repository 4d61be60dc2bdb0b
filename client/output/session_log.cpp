// Writing the session log.
#include "client/output/session_log.h"

#include <cerrno>

#include "client/output/local_time.h"

#include "net/local_files.h"

// Writes a transcript to one stream, with commands and failures on marked lines and received bytes
// between them. Everything passes through put(), which tracks in at_line_start_ whether a line is
// open, so that the next entry can end it first and a stamp lands only where a line begins. The
// first error recorded in error_ stops all later writing.
SessionLog::SessionLog(std::FILE* file, bool stamped, Clock clock)
    : file_(file), stamped_(stamped), clock_(std::move(clock)) {}

SessionLog::~SessionLog() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void SessionLog::command(std::string_view command) {
  end_line();
  put("> ");
  put(command);
  put("\n");
}

void SessionLog::end_answer() {
  end_line();
}

void SessionLog::failure(std::string_view message) {
  end_line();
  put("! ");
  put(message);
  put("\n");
}

void SessionLog::event(std::string_view line) {
  end_line();
  put("* ");
  put(line);
  if (line.empty() || line.back() != '\n') {
    put("\n");
  }
}

bool SessionLog::write_out() {
  if (file_ != nullptr && error_ == 0 && std::fflush(file_) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  return error_ == 0;
}

void SessionLog::end_line() {
  if (!at_line_start_) {
    put("\n");
  }
}

void SessionLog::put(std::string_view text) {
  if (file_ == nullptr || error_ != 0 || text.empty()) {
    return;
  }
  if (!stamped_) {
    // Cleared so that an older error number is not taken for this write's; if the failure sets
    // none, EIO stands in, since 0 would mean no failure.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
      error_ = errno != 0 ? errno : EIO;
    }
    at_line_start_ = text.back() == '\n';
    return;
  }
  while (!text.empty()) {
    if (at_line_start_) {
      const std::string stamp = iso_8601(local_time(clock_())) + " ";
      std::fwrite(stamp.data(), 1, stamp.size(), file_);
    }
    const auto line_end = text.find('\n');
    // The piece includes its line feed: "a\nb" is written as "a\n" and "b", each stamped, and a
    // later chunk "c" continues the second line without a new stamp.
    const std::string_view piece =
        line_end == std::string_view::npos ? text : text.substr(0, line_end + 1);
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    at_line_start_ = line_end != std::string_view::npos;
    text.remove_prefix(piece.size());
  }
}

// Commands can hold secrets: a log made anew is its owner's alone.
std::FILE* open_log_file(const std::string& name) {
  return net::open_private_for_append(name);
}
