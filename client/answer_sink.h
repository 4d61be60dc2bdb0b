// Where the current answer goes: the console, or a redirect file for as long as the file
// takes it. A file that cannot be opened or written is reported, and the answer goes on to
// the console, so nothing of it is lost.
#pragma once

#include <string>
#include <string_view>

#include "client/redirect_file.h"

class AnswerSink {
 public:
  // Opens the redirect file unless `target` stands for the console.
  AnswerSink(RedirectFile& file, const std::string& target);

  // True when the answer began going into a file.
  bool began_in_file() const { return began_in_file_; }

  void put(std::string_view text);

  // Closes the file, if any; what it refused at the last moment goes to the console.
  void finish();

 private:
  void divert();
  void report(std::string_view what) const;

  RedirectFile& file_;
  const std::string& target_;
  bool began_in_file_ = false;
  bool in_file_ = false;
};
