// The waits of a blocking handshake and send, over the steps that each TLS library takes alone.
#include "net/tls/tls_stream.h"

namespace net {

TlsStream::Shaken TlsStream::handshake(Limit limit) {
  for (;;) {
    const Shaken step = handshake_step();
    if (step != Shaken::wants_read && step != Shaken::wants_write) {
      return step;
    }
    const Direction direction = step == Shaken::wants_read ? Direction::read : Direction::write;
    if (wait_for(handle_, direction, limit) == Waited::timed_out) {
      return Shaken::timed_out;
    }
  }
}

Sent TlsStream::send(std::string_view text, Limit limit) {
  for (;;) {
    std::size_t taken = 0;
    const Sent sent = send_now(text, limit, taken);
    if (sent != Sent::all || taken == text.size()) {
      return sent;
    }
    if (wait_for(handle_, Direction::write, limit) == Waited::timed_out) {
      return Sent::timed_out;
    }
  }
}

}  // namespace net
