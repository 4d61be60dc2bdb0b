// TLS over a connected socket, for a client. The library behind it stays out of this header, so
// that a build without TLS compiles the same callers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/platform.h"
#include "net/receive_room.h"
#include "net/send_all.h"
#include "net/socket.h"
#include "net/tls/tls_failure.h"

namespace net {

struct TlsSettings {
  std::string ca_file;    // the issuers to trust; empty: the system's store
  bool insecure = false;  // take any certificate, for any name
  std::string cert_file;  // the client's certificate chain; empty: none
  std::string key_file;   // its private key; empty: in cert_file
};

// False in a build without TLS, where TlsContext::make always fails.
bool tls_available();

// What every connection of a run shares: the trusted issuers, the client's certificate, the
// protocol versions.
class TlsContext {
 public:
  // Nothing, with `failure` saying why, when a file cannot be read or the key does not match
  // the certificate.
  static std::unique_ptr<TlsContext> make(const TlsSettings& settings, TlsFailure& failure);
  ~TlsContext();

  struct Parts;
  const Parts& parts() const { return *parts_; }

 private:
  explicit TlsContext(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// One TLS session over `handle`, which stays owned by its socket and must be non-blocking.
class TlsStream {
 public:
  // The server's certificate must be for `peer_name`: a host name (also sent to the server, as
  // SNI) or an IP address text.
  TlsStream(const TlsContext& context, SOCKET handle, const std::string& peer_name);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  enum class Shaken { done, failed, timed_out, wants_read, wants_write };
  // Each wait for the server lasts at most `limit`.
  Shaken handshake(Limit limit);
  // One step of the handshake, with no wait: done, failed, or what the socket must be ready for
  // before the next step.
  Shaken handshake_step();

  // From now on a receive asks for up to `size` bytes in place of MAX_RECV.
  void set_receive_size(std::size_t size) { receive_size_ = size; }

  // One TLS read of at most the receive size into `chunk`, every byte of it: the count, 0 when
  // the server closed the session or it failed (failure() then says why), -1 when nothing has
  // arrived yet.
  int receive(std::string& chunk);

  // Sends every byte of `text`, each wait for room lasting at most `limit`.
  Sent send(std::string_view text, Limit limit);
  // Sends what the socket takes of `text` now, with no wait for room: `taken` is all of it once
  // the last record has gone, 0 until then. After 0 the same text must be given again, as the
  // library asks. A session that must read first waits for that at most `limit`.
  Sent send_now(std::string_view text, Limit limit, std::size_t& taken);

  // True when bytes already read from the socket wait to be taken by receive().
  bool has_pending() const;

  // Why the last step failed; nothing while nothing has.
  const TlsFailure& failure() const { return failure_; }

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  SOCKET handle_;
  TlsFailure failure_;
  std::size_t receive_size_ = MAX_RECV;
  ReceiveRoom room_;
};

}  // namespace net
