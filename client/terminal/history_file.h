// The history of commands sent at a terminal, in a file that several sessions may share: each
// command is appended as it is sent, and now and then the file is cut back to its last lines,
// under a lock and by replacing it whole, so that no session loses what another wrote.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class HistoryFile {
 public:
  // `kept`: how many commands the file holds once it has been cut back.
  explicit HistoryFile(std::string path, std::size_t kept = 1000);

  // Reads the file's commands, oldest first, the last `kept` of them, into `commands`. A file
  // that does not exist yet holds none. Returns false when the file cannot be read.
  bool load(std::vector<std::string>& commands) const;

  enum class Appended {
    yes,
    not_cut_back,  // appended, but the file could not be cut back to its last lines
    no,            // the file cannot be written
  };

  // Appends `command`, one line, unless it is already the file's last. A new file is readable
  // and writable by its owner only, since commands can hold secrets.
  Appended append(const std::string& command) const;

 private:
  bool rewrite(const std::vector<std::string>& commands) const;

  std::string path_;
  std::size_t kept_;
};
