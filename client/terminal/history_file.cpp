// The shared history file, one command a line. A file that libedit wrote itself, which begins
// with its own first line and encodes blanks and backslashes, is read and written anew in this
// form.
#include "client/terminal/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view libedit_first_line = "_HiStOrY_V2_";
constexpr int attempts = 5;

// A descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_all(int fd, std::string& text) {
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// libedit's encoding of a line: \\ for a backslash and three octal digits for a blank.
std::string libedit_decoded(std::string_view line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '3' &&
               line[i + 2] >= '0' && line[i + 2] <= '7' && line[i + 3] >= '0' &&
               line[i + 3] <= '7') {
      text += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 +
                                (line[i + 3] - '0'));
      i += 3;
    } else {
      text += line[i];
    }
  }
  return text;
}

// The commands of a file's text; `legacy` tells whether libedit wrote it.
std::vector<std::string> commands_of(std::string_view text, bool& legacy) {
  std::vector<std::string> commands;
  legacy = text.substr(0, libedit_first_line.size()) == libedit_first_line &&
           (text.size() == libedit_first_line.size() || text[libedit_first_line.size()] == '\n');
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (!(legacy && first)) {
      commands.push_back(legacy ? libedit_decoded(line) : std::string(line));
    }
    first = false;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return commands;
}

bool same_file(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

HistoryFile::HistoryFile(std::string path, std::size_t kept)
    : path_(std::move(path)), kept_(kept) {}

bool HistoryFile::load(std::vector<std::string>& commands) const {
  const Descriptor fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return errno == ENOENT;
  }
  std::string text;
  if (flock(fd.get(), LOCK_SH) != 0 || !read_all(fd.get(), text)) {
    return false;
  }
  bool legacy = false;
  std::vector<std::string> all = commands_of(text, legacy);
  const std::size_t first = all.size() > kept_ ? all.size() - kept_ : 0;
  commands.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  return true;
}

// Appends under the file's lock. A session that has just cut the file back replaced it with a
// new one while this one waited: then the lock is taken again on the file the name now holds.
HistoryFile::Appended HistoryFile::append(const std::string& command) const {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const Descriptor fd(open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    std::string text;
    if (fd.get() < 0 || flock(fd.get(), LOCK_EX) != 0) {
      return Appended::no;
    }
    if (!same_file(fd.get(), path_)) {
      continue;
    }
    if (!read_all(fd.get(), text)) {
      return Appended::no;
    }
    bool legacy = false;
    std::vector<std::string> commands = commands_of(text, legacy);
    if (!legacy && !commands.empty() && commands.back() == command) {
      return Appended::yes;
    }
    if (commands.empty() || commands.back() != command) {
      commands.push_back(command);
    }
    // Cut back rarely: a tenth over the limit, the file is rewritten to the limit.
    const bool cut_back = legacy || commands.size() > kept_ + kept_ / 10;
    if (cut_back && rewrite(commands)) {
      return Appended::yes;
    }
    // A last line that another program left without its line feed keeps its own line.
    const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + command + "\n";
    if (!write_all(fd.get(), line)) {
      return Appended::no;
    }
    return cut_back ? Appended::not_cut_back : Appended::yes;
  }
  return Appended::no;
}

// Replaces the file whole with the last `kept_` of `commands`, written apart first, so that a
// reader never sees half of it. The caller holds the lock of the file it replaces. A file behind
// a symbolic link is replaced where it is, so that the link goes on naming it.
bool HistoryFile::rewrite(const std::vector<std::string>& commands) const {
  char* const resolved = realpath(path_.c_str(), nullptr);
  if (resolved == nullptr) {
    return false;
  }
  const std::string target = resolved;
  std::free(resolved);
  std::string temporary = target + ".XXXXXX";
  const Descriptor fd(mkstemp(temporary.data()));
  if (fd.get() < 0) {
    return false;
  }
  std::string text;
  const std::size_t first = commands.size() > kept_ ? commands.size() - kept_ : 0;
  for (std::size_t i = first; i < commands.size(); ++i) {
    text.append(commands[i]).append("\n");
  }
  if (!write_all(fd.get(), text) || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
