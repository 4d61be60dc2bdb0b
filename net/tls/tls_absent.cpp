// A build without TLS: the callers compile the same, and a run that asks for TLS is refused.
#include "net/tls/tls_stream.h"

namespace net {

struct TlsContext::Parts {};
struct TlsStream::Session {};

bool tls_available() {
  return false;
}

TlsContext::TlsContext(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TlsContext::~TlsContext() = default;

std::unique_ptr<TlsContext> TlsContext::make(const TlsSettings&, TlsFailure& failure) {
  failure = {TlsFailure::Step::unavailable, {}, {}};
  return nullptr;
}

TlsStream::TlsStream(const TlsContext&, SOCKET handle, const std::string&) : handle_(handle) {}
TlsStream::~TlsStream() = default;

TlsStream::Shaken TlsStream::handshake_step() {
  return Shaken::failed;
}

int TlsStream::receive(std::string& chunk) {
  chunk.clear();
  return 0;
}
Sent TlsStream::send_now(std::string_view, Limit, std::size_t&) {
  return Sent::failed;
}
bool TlsStream::has_pending() const {
  return false;
}

}  // namespace net
