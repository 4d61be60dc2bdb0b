// Telnet's commands and negotiation.
#include "client/core/telnet.h"

namespace {

// Splits a telnet byte stream into plain data and commands, and doubles 0xFF bytes in text to be
// sent. The filter walks a state machine one byte at a time; its state and pending verb live in
// the object, so a command may start in one call and finish in a later one. Each completed request
// goes to take_option(), which updates the table of the server's options and appends any reply for
// the caller to send.
constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char do_ = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
constexpr unsigned char echo = 1;
constexpr unsigned char suppress_go_ahead = 3;

void reply(std::string& replies, unsigned char verb, unsigned char option) {
  replies += static_cast<char>(iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

}  // namespace

void TelnetFilter::take(std::string_view bytes, std::string& data, std::string& replies) {
  for (const char c : bytes) {
    // Where char is signed, 0xFF would read as -1 and not equal iac.
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::data:
        if (byte == iac) {
          state_ = State::command;
        } else if (byte != 0) {
          data += c;
        }
        break;
      case State::command:
        if (byte == iac) {
          data += c;  // IAC IAC is one 0xFF byte of data
          state_ = State::data;
        } else if (byte >= will && byte <= dont) {
          // The four verbs are contiguous, 251 to 254, so one range test finds them.
          verb_ = byte;
          state_ = State::option;
        } else {
          state_ = byte == sb ? State::subnegotiation : State::data;  // other commands: dropped
        }
        break;
      case State::option:
        take_option(byte, replies);
        state_ = State::data;
        break;
      case State::subnegotiation:
        state_ = byte == iac ? State::subnegotiation_command : State::subnegotiation;
        break;
      case State::subnegotiation_command:
        // A doubled 255 leads back into the block: in 255 250 24 255 255 240 255 240 the first 240
        // is skipped and the last ends it.
        state_ = byte == se ? State::data : State::subnegotiation;
        break;
    }
  }
}

// Only a request that would change what is in effect is answered, so that neither side loops.
void TelnetFilter::take_option(unsigned char option, std::string& replies) {
  const bool wanted = option == echo || option == suppress_go_ahead;
  switch (verb_) {
    case will:
      if (!server_enabled_[option]) {
        // An unwanted option stays false: WILL 1 is answered 255 253 1 once, WILL 24 is answered
        // 255 254 24 each time.
        server_enabled_[option] = wanted;
        reply(replies, wanted ? do_ : dont, option);
      }
      break;
    case wont:
      if (server_enabled_[option]) {
        server_enabled_[option] = false;
        reply(replies, dont, option);
      }
      break;
    case do_:
      reply(replies, wont, option);  // the client itself takes up no option
      break;
    default:
      break;  // DONT: none of the client's is in effect
  }
}

bool TelnetFilter::server_echoes() const {
  return server_enabled_[echo];
}

std::string telnet_escaped(std::string_view command) {
  std::string escaped;
  escaped.reserve(command.size());
  for (const char c : command) {
    escaped += c;
    if (static_cast<unsigned char>(c) == iac) {
      escaped += c;
    }
  }
  return escaped;
}
