// The echo of a password that the device sends back as it is typed (a telnet server that has
// taken the echo, a console that echoes everything): left out of everything the client shows,
// writes and logs, however the bytes are cut. Only bytes received after the password went out
// can be its echo, and blanks before it are the prompt's own. What matches the secret's first
// bytes and then stops matching is left out all the same: a part of a secret is a secret too.
// No I/O here.
#pragma once

#include <cstddef>
#include <string_view>

class SecretEcho {
 public:
  // `secret` has been sent: the next receive may begin with its echo. It must outlive the looking.
  void begin(std::string_view secret) {
    secret_ = secret;
    matched_ = 0;
    armed_ = !secret.empty();
    looking_ = false;
  }

  // A receive begins: what it brings came after the secret went out.
  void next_receive() {
    looking_ = looking_ || armed_;
    armed_ = false;
  }

  bool looking() const { return looking_; }

  // Where the echo stands in `bytes`: from `blanks` (those before it are the text's) to `end`;
  // `blanks` equals `end` where there is none.
  struct Found {
    std::size_t blanks;
    std::size_t end;
  };

  Found take(std::string_view bytes) {
    std::size_t at = 0;
    std::size_t blanks = 0;
    for (; looking_ && at < bytes.size(); ++at) {
      if (bytes[at] == secret_[matched_]) {
        looking_ = ++matched_ < secret_.size();
      } else if (matched_ == 0 && bytes[at] == ' ' && blanks == at) {
        ++blanks;
      } else {
        looking_ = false;  // no echo, or no more of it
        break;
      }
    }
    return {blanks, at};
  }

 private:
  std::string_view secret_;
  std::size_t matched_ = 0;
  bool armed_ = false;
  bool looking_ = false;
};
