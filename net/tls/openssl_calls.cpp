#include "net/tls/openssl_calls.h"

#include "net/loaded_library.h"

namespace net {

namespace {

// OpenSSL 3's library, whose calls libcrypto's beside it are found through.
constexpr const char* libssl = "libssl.so.3";

struct Loaded {
  OpenSslCalls calls;
  std::string failure;
  bool loaded = false;
};

Loaded load() {
  Loaded made;
  static LoadedLibrary library;
  if (!library.open(libssl, made.failure)) {
    return made;
  }
#define CMDCON_OPENSSL_FIND(name)                            \
  if (!library.find(#name, made.calls.name, made.failure)) { \
    return made;                                             \
  }
  CMDCON_OPENSSL_CALLS(CMDCON_OPENSSL_FIND)
#undef CMDCON_OPENSSL_FIND
  made.loaded = true;
  return made;
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

const OpenSslCalls* load_openssl(std::string& failure) {
  if (!loaded().loaded) {
    failure = loaded().failure;
    return nullptr;
  }
  return &loaded().calls;
}

const OpenSslCalls& openssl() {
  return loaded().calls;
}

}  // namespace net
