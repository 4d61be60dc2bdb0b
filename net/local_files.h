// Files on each system: how output files, logs and the files of a folder are opened, and the
// local time's fields.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace net {

// Opens the file `name`, passed to the system unchanged, for output in text mode: created when
// missing, emptied when present, shared with other readers and writers (deny-none on Windows,
// where files are otherwise locked against them). Returns nullptr on failure.
std::FILE* open_shared_for_output(const char* name);

// Opens `name` to append to, created readable and writable by its owner only when missing.
// nullptr when it cannot be opened.
std::FILE* open_private_for_append(const std::string& name);

// The local time's fields of `seconds` since the epoch.
std::tm local_fields(std::time_t seconds);

// A folder opened once, whose files are made in it and nowhere else, whatever their names say.
// On POSIX each is made relative to the folder's own descriptor, so that the folder cannot be
// swapped for another under the run, and a name that is a symbolic link is refused (ELOOP)
// rather than followed. Windows has neither; the names never hold a separator.
class Folder {
 public:
  explicit Folder(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The error number of the opening, 0 when the folder is open.
  int failure() const { return failure_; }

  // Makes the file `name` anew for writing, as text or, where the system tells them apart, as
  // bytes; nullptr with `error` set when it cannot be.
  std::FILE* make(const std::string& name, bool binary, int& error) const;

 private:
  std::string path_;
  int handle_ = -1;  // POSIX: the folder's own descriptor
  int failure_ = 0;
};

}  // namespace net
