// The connection over TLS.
#include "client/drive/socket_connection.h"

#include "client/drive/failure_texts.h"

// Passes a session's bytes through the TLS stream, and keeps the socket beneath it for waiting. A
// failed send or receive goes through say_failure() first and is then thrown as a SocketException.
TlsConnection::TlsConnection(std::unique_ptr<ClientSocket> socket,
                             std::unique_ptr<net::TlsStream> stream, std::optional<TimeLimit> limit,
                             Diagnose diagnose)
    : socket_(std::move(socket)),
      stream_(std::move(stream)),
      limit_(std::move(limit)),
      diagnose_(std::move(diagnose)) {}

void TlsConnection::write(std::string_view command) {
  const net::Sent sent = stream_->send(command, span_of(limit_));
  if (sent != net::Sent::all) {
    sending_failed(sent);
  }
}

std::size_t TlsConnection::write_now(std::string_view bytes) {
  std::size_t taken = 0;
  const net::Sent sent = stream_->send_now(bytes, span_of(limit_), taken);
  if (sent != net::Sent::all) {
    sending_failed(sent);
  }
  return taken;
}

void TlsConnection::sending_failed(net::Sent sent) const {
  if (sent == net::Sent::timed_out) {
    throw no_answer(*limit_);
  }
  say_failure();
  throw SocketException("Could not write to socket.");
}

bool TlsConnection::read_arrived(std::string& chunk) {
  const int count = stream_->receive(chunk);
  if (count == 0 && stream_->failure().failed()) {
    say_failure();
    throw ConnectionFailed("Could not read from socket.");
  }
  if (count == 0) {
    throw SocketException("Could not read from socket.");
  }
  return count > 0;
}

net::Waited TlsConnection::wait_for_data() {
  // Bytes the stream already holds would not wake a wait on the socket, which could then time out
  // with data at hand.
  if (stream_->has_pending()) {
    return net::Waited::ready;
  }
  return waited_within(*socket_, limit_);
}

net::Waited TlsConnection::wait_beside(SOCKET input, net::Limit limit, bool& input_ready) {
  input_ready = false;
  if (stream_->has_pending()) {
    return net::Waited::ready;
  }
  return waited_beside(*socket_, input, limit, input_ready);
}

void TlsConnection::say_failure() const {
  if (!stream_->failure().failed()) {
    return;
  }
  const std::string line = tls_failure_line(tls_reason(stream_->failure()));
  if (diagnose_) {
    diagnose_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}
