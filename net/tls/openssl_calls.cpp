/*
 * Fills a table of OpenSSL calls by looking up each listed name in the library; both public
 * functions read that same table, so load_openssl must have succeeded before openssl() is used.
 */
#include "net/tls/openssl_calls.h"

#include "net/loaded_library.h"

namespace net {

namespace {

// OpenSSL 3's library, whose calls libcrypto's beside it are found through.
constexpr const char* libssl = "libssl.so.3";

// Stops at the first name not found; the pointers after it stay unset.
bool find_calls(const LoadedLibrary& library, OpenSslCalls& calls, std::string& failure) {
#define CMDCON_OPENSSL_FIND(name)                  \
  if (!library.find(#name, calls.name, failure)) { \
    return false;                                  \
  }
  CMDCON_OPENSSL_CALLS(CMDCON_OPENSSL_FIND)
#undef CMDCON_OPENSSL_FIND
  return true;
}

const LibraryCalls<OpenSslCalls>& loaded() {
  return library_calls(libssl, find_calls);
}

}  // namespace

const OpenSslCalls* load_openssl(std::string& failure) {
  return loaded().or_why(failure);
}

const OpenSslCalls& openssl() {
  return loaded().calls;
}

}  // namespace net
