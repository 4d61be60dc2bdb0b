// The telnet protocol (RFC 854 and 855) between the connection and the answer: commands and
// option negotiation are taken out of the bytes received, and the replies to them put aside to
// be sent. The client refuses every option but two of the server's own: that it echoes and that
// it suppresses go-ahead, as a line-mode client does. Under telnet's rules a zero byte is no data,
// and is dropped. Everything works however the receives cut the bytes. No I/O here.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TelnetFilter {
 public:
  // Takes received bytes: their data is appended to `data`, the replies owed to the server to
  // `replies`.
  void take(std::string_view bytes, std::string& data, std::string& replies);

  // True once the server echoes what it is sent.
  bool server_echoes() const;

 private:
  enum class State { data, command, option, subnegotiation, subnegotiation_command };

  void take_option(unsigned char option, std::string& replies);

  State state_ = State::data;
  unsigned char verb_ = 0;                  // WILL, WONT, DO or DONT, awaiting its option
  std::array<bool, 256> server_enabled_{};  // the server's options that are in effect
};

// `command` as telnet sends it: each 0xFF byte doubled.
std::string telnet_escaped(std::string_view command);
