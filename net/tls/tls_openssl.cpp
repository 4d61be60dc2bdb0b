// TLS with OpenSSL 3, loaded when a run first asks for TLS.
#include <cstring>
#include <optional>

#include "net/socket.h"
#include "net/tls/openssl_calls.h"
#include "net/tls/tls_stream.h"

namespace net {

namespace {

// The library's words for its last error: "certificate verify failed: certificate has expired".
std::string library_failure(const SSL* ssl) {
  // This takes the oldest entry of the queue, the one nearest the cause, and drops the rest, so
  // that a later SSL_get_error does not see them.
  const unsigned long error = openssl().ERR_get_error();
  openssl().ERR_clear_error();
  if (error == 0) {
    return "an unknown failure";
  }
  if (ERR_SYSTEM_ERROR(error)) {
    // A file that cannot be opened: the system's own words, which the library keeps no text of.
    return std::strerror(ERR_GET_REASON(error));
  }
  const char* reason = openssl().ERR_reason_error_string(error);
  std::string text = reason != nullptr ? reason : "an unknown failure";
  // The general reason does not say what was wrong with the certificate, so the session's verify
  // result is added. Failures while loading settings have no session and pass null.
  if (ssl != nullptr && ERR_GET_REASON(error) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    text.append(": ").append(
        openssl().X509_verify_cert_error_string(openssl().SSL_get_verify_result(ssl)));
  }
  return text;
}

// The socket under the session. OpenSSL's own socket BIO writes in a way that a peer gone away
// answers with SIGPIPE; this one sends as every other send of the client does.
int bio_write(BIO* bio, const char* data, int size) {
  // A retry flag left from the call before would make a broken connection look like one that only
  // has to wait.
  openssl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  const SOCKET handle = *static_cast<const SOCKET*>(openssl().BIO_get_data(bio));
  int sent;
  do {
    sent = static_cast<int>(::send(handle, data, size, send_flags()));
  } while (sent == SOCKET_ERROR && last_call_interrupted());
  // The flags turn this -1 into SSL_ERROR_WANT_WRITE; without them OpenSSL would report a failed
  // system call.
  if (sent == SOCKET_ERROR && last_call_would_block()) {
    openssl().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
  }
  return sent;
}

// A 0 from recv, the peer's close, goes up without a retry flag, so OpenSSL takes it as the end
// and not as a wait.
int bio_read(BIO* bio, char* data, int size) {
  openssl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  const SOCKET handle = *static_cast<const SOCKET*>(openssl().BIO_get_data(bio));
  int received;
  do {
    received = static_cast<int>(::recv(handle, data, size, 0));
  } while (received == SOCKET_ERROR && last_call_interrupted());
  if (received == SOCKET_ERROR && last_call_would_block()) {
    openssl().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
  }
  return received;
}

// OpenSSL flushes the BIO during the handshake and takes anything but success as a failure.
// Nothing is buffered here, so 1 is the true answer.
long bio_control(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Made at the first stream and shared by all later ones, since each new BIO type uses up an index
// of the process. It is never freed.
BIO_METHOD* socket_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = openssl().BIO_meth_new(openssl().BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                              "cmdcon socket");
    openssl().BIO_meth_set_write(made, bio_write);
    openssl().BIO_meth_set_read(made, bio_read);
    openssl().BIO_meth_set_ctrl(made, bio_control);
    return made;
  }();
  return method;
}

bool is_ip_address(const std::string& name) {
  // The result serves only as a yes or no, so it is freed at once; freeing null does nothing.
  ASN1_OCTET_STRING* address = openssl().a2i_IPADDRESS(name.c_str());
  openssl().ASN1_OCTET_STRING_free(address);
  return address != nullptr;
}

}  // namespace

struct TlsContext::Parts {
  SSL_CTX* context = nullptr;
  bool insecure = false;
  // As `parts` owns the context from its creation, each early return of make frees it too; null is
  // accepted.
  ~Parts() { openssl().SSL_CTX_free(context); }
};

struct TlsStream::Session {
  SSL* ssl = nullptr;
  bool shaken = false;
  SOCKET handle = INVALID_SOCKET;  // what the socket BIO sends and receives on
  // The socket must still be open here, because SSL_shutdown writes to it. Before the handshake is
  // done that call would be an error, hence `shaken`. SSL_free also frees the BIO, which points to
  // `handle` in this object.
  ~Session() {
    if (shaken) {
      openssl().SSL_shutdown(
          ssl);  // a close_notify, if there is room for it; the answer is not awaited
    }
    openssl().SSL_free(ssl);
  }
};

bool tls_available() {
  return true;
}

TlsContext::TlsContext(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TlsContext::~TlsContext() = default;

std::unique_ptr<TlsContext> TlsContext::make(const TlsSettings& settings, TlsFailure& failure) {
  using Step = TlsFailure::Step;
  std::string why;
  if (load_openssl(why) == nullptr) {
    failure = {Step::starting, {}, why};
    return nullptr;
  }
  auto parts = std::make_unique<Parts>();
  parts->insecure = settings.insecure;
  parts->context = openssl().SSL_CTX_new(openssl().TLS_client_method());
  SSL_CTX* const context = parts->context;
  // Reads the library's error queue, so it must run straight after the call that failed, before
  // another call changes the queue.
  const auto failed = [&failure](Step step, const std::string& file = {}) {
    failure = {step, file, library_failure(nullptr)};
    return nullptr;
  };
  if (context == nullptr) {
    return failed(Step::starting);
  }
  // Sets the lowest version alone; a newer one is still agreed on where both sides have it.
  openssl().SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // A server that closes without its close_notify has closed, as a plain connection would.
  openssl().SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  openssl().SSL_CTX_set_verify(context, settings.insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                               nullptr);
  // The issuers are loaded with `insecure` too, so a `ca_file` that cannot be read is refused
  // either way.
  if (settings.ca_file.empty() ? openssl().SSL_CTX_set_default_verify_paths(context) != 1
                               : openssl().SSL_CTX_load_verify_locations(
                                     context, settings.ca_file.c_str(), nullptr) != 1) {
    return settings.ca_file.empty() ? failed(Step::system_store)
                                    : failed(Step::ca_file, settings.ca_file);
  }
  // A certificate file given alone is expected to hold the key as well; a key file without a
  // certificate file is not looked at.
  if (!settings.cert_file.empty()) {
    const std::string& key_file =
        settings.key_file.empty() ? settings.cert_file : settings.key_file;
    if (openssl().SSL_CTX_use_certificate_chain_file(context, settings.cert_file.c_str()) != 1) {
      return failed(Step::certificate_file, settings.cert_file);
    }
    const bool key_read =
        openssl().SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) == 1;
    // With the certificate already in the context, loading the key compares the two, so a mismatch
    // can show up here as well as in the check below. The error is only peeked at, which leaves it
    // for failed() to word.
    if (!key_read &&
        ERR_GET_REASON(openssl().ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
      return failed(Step::key_file, key_file);
    }
    if (!key_read || openssl().SSL_CTX_check_private_key(context) != 1) {
      openssl().ERR_clear_error();
      failure = {Step::key_mismatch, key_file, {}};
      return nullptr;
    }
  }
  openssl()
      .ERR_clear_error();  // what loading the store noted and got past, such as a missing folder
  return std::unique_ptr<TlsContext>(new TlsContext(std::move(parts)));
}

TlsStream::TlsStream(const TlsContext& context, SOCKET handle, const std::string& peer_name)
    : session_(std::make_unique<Session>()), handle_(handle) {
  SSL* const ssl = session_->ssl = openssl().SSL_new(context.parts().context);
  BIO* const bio = openssl().BIO_new(socket_method());
  session_->handle = handle;
  // The BIO keeps this pointer, so it must lead into the session, which lives as long as the BIO,
  // and not to the parameter.
  openssl().BIO_set_data(bio, &session_->handle);
  // OpenSSL neither reads nor writes through a BIO that is not marked as initialised.
  openssl().BIO_set_init(bio, 1);
  // The session takes over the BIO; given the same one for both directions, it takes a single
  // reference and frees it once.
  openssl().SSL_set_bio(ssl, bio, bio);
  const bool ip = is_ip_address(peer_name);
  // Server name indication carries host names only, not addresses. It is sent with `insecure` too,
  // as a server may choose its certificate by it.
  if (!ip) {
    openssl().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                       const_cast<char*>(peer_name.c_str()));
  }
  if (context.parts().insecure) {
    return;
  }
  // Without a name set here, verification would accept a valid certificate issued for some other
  // host.
  if (ip) {
    openssl().X509_VERIFY_PARAM_set1_ip_asc(openssl().SSL_get0_param(ssl), peer_name.c_str());
  } else {
    openssl().SSL_set1_host(ssl, peer_name.c_str());
  }
}

TlsStream::~TlsStream() = default;

TlsStream::Shaken TlsStream::handshake_step() {
  // SSL_get_error also looks at the error queue, so an old entry would pass for a failure of this
  // call.
  openssl().ERR_clear_error();
  const int result = openssl().SSL_connect(session_->ssl);
  if (result == 1) {
    session_->shaken = true;
    return Shaken::done;
  }
  const int error = openssl().SSL_get_error(session_->ssl, result);
  const int system_error = last_socket_error();
  // The two wants are no failures: the caller waits for the socket and calls again, and
  // SSL_connect goes on where it stopped.
  if (error == SSL_ERROR_WANT_READ) {
    return Shaken::wants_read;
  }
  if (error == SSL_ERROR_WANT_WRITE) {
    return Shaken::wants_write;
  }
  // SSL_ERROR_SSL has its reason in the queue and a failed system call has it in the system's
  // error; with neither, the server has closed the connection.
  if (error == SSL_ERROR_SSL) {
    failure_ = {TlsFailure::Step::said, {}, library_failure(session_->ssl)};
  } else if (error == SSL_ERROR_SYSCALL && result < 0 && system_error != 0) {
    failure_ = {TlsFailure::Step::said, {}, error_text(system_error)};
  } else {
    failure_ = {TlsFailure::Step::closed_in_handshake, {}, {}};
  }
  openssl().ERR_clear_error();
  return Shaken::failed;
}

// Gives the count of bytes read, -1 when nothing can be read yet, or 0 at the end. A plain close
// leaves `failure_` as it was, which tells it from a failed read.
int TlsStream::receive(std::string& chunk) {
  // The error queue is left empty after every failure, as SSL_get_error needs it: clearing it
  // before each read would cost more than the read of a chunk already decrypted.
  for (;;) {
    std::size_t count = 0;
    char* const room = room_.room(chunk, receive_size_);
    const int result = openssl().SSL_read_ex(session_->ssl, room, receive_size_, &count);
    if (result == 1) {
      room_.took(chunk, static_cast<long>(count));
      return static_cast<int>(count);
    }
    const int error = openssl().SSL_get_error(session_->ssl, result);
    const int system_error = last_socket_error();
    if (error == SSL_ERROR_WANT_WRITE) {
      wait_for(handle_, Direction::write, std::nullopt);  // a reply the protocol owes the server
      continue;
    }
    chunk.clear();
    if (error == SSL_ERROR_WANT_READ) {
      return -1;
    }
    if (error == SSL_ERROR_SSL) {
      failure_ = {TlsFailure::Step::said, {}, library_failure(session_->ssl)};
    } else if (error == SSL_ERROR_SYSCALL && system_error != 0) {
      failure_ = {TlsFailure::Step::said, {}, error_text(system_error)};
    }
    openssl().ERR_clear_error();
    return 0;
  }
}

Sent TlsStream::send_now(std::string_view text, Limit limit, std::size_t& taken) {
  taken = 0;
  if (text.empty()) {
    return Sent::all;
  }
  for (;;) {
    std::size_t written = 0;
    const int result = openssl().SSL_write_ex(session_->ssl, text.data(), text.size(), &written);
    // make does not turn on partial writes, so a success has taken the whole text.
    if (result == 1) {
      taken = written;
      return Sent::all;
    }
    const int error = openssl().SSL_get_error(session_->ssl, result);
    const int system_error = last_socket_error();
    // The socket is full: `taken` stays 0, and the same text must be offered again, since OpenSSL
    // may already hold a record made from it and refuses a different buffer.
    if (error == SSL_ERROR_WANT_WRITE) {
      return Sent::all;
    }
    // Only a renegotiation makes a write read first: rare enough to wait for in place.
    if (error == SSL_ERROR_WANT_READ) {
      if (wait_for(handle_, Direction::read, limit) == Waited::timed_out) {
        return Sent::timed_out;
      }
      continue;
    }
    failure_ = error == SSL_ERROR_SSL
                   ? TlsFailure{TlsFailure::Step::said, {}, library_failure(session_->ssl)}
               : system_error != 0
                   ? TlsFailure{TlsFailure::Step::said, {}, error_text(system_error)}
                   : TlsFailure{TlsFailure::Step::closed, {}, {}};
    openssl().ERR_clear_error();
    return Sent::failed;
  }
}

// Bytes that the session has already decrypted do not show on the socket, so a wait on the socket
// alone could last although data is at hand.
bool TlsStream::has_pending() const {
  return openssl().SSL_pending(session_->ssl) > 0;
}

}  // namespace net
