// The folder of --output-dir, opened once: every target's file is made in it and nowhere else,
// whatever its name says, and a symbolic link in the folder is not followed.
#pragma once

#include <cstdio>
#include <string>

#include "net/local_files.h"

class OutputFolder {
 public:
  // Opens `path`, which must be a folder; failure() then says why not.
  explicit OutputFolder(std::string path);

  // The error number of the opening, 0 when the folder is open.
  int failure() const { return folder_.failure(); }

  // Makes the file `name`, a name with no folder in it, anew for writing, as text or, where the
  // system tells them apart, as bytes; nullptr with `error` set when it cannot be.
  std::FILE* make(const std::string& name, bool binary, int& error) const;

  // Why a file could not be made, in words, from make()'s `error`.
  static std::string reason(int error);

  // The path of `name` in the folder, for the lines that name it.
  std::string path_of(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  net::Folder folder_;
};
