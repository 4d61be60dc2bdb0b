// A fresh directory for one test's files, removed with everything in it afterwards.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool has(const std::string& name) const;

  // A file's contents, as written with plain line feeds (see from_text_mode). A file that does
  // not exist fails the test: one that must not exist is checked with has().
  std::string read(const std::string& name) const;

  // A file's bytes as they stand, for files that are written so on every system.
  std::string read_bytes(const std::string& name) const;

  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};
