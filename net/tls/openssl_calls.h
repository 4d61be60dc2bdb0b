// The calls of OpenSSL that the TLS code makes, found in libssl once a run first asks for TLS:
// the program is not linked against it, so that a run without TLS does not load and relocate
// libssl and libcrypto, most of the program's start.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace net {

// Each call by its OpenSSL name; the macros of the API that stand for calls (BIO_set_retry_read,
// SSL_CTX_set_min_proto_version, SSL_set_tlsext_host_name) are spelt out as the calls they are.
#define CMDCON_OPENSSL_CALLS(CALL)         \
  CALL(ASN1_OCTET_STRING_free)             \
  CALL(BIO_clear_flags)                    \
  CALL(BIO_get_data)                       \
  CALL(BIO_get_new_index)                  \
  CALL(BIO_meth_new)                       \
  CALL(BIO_meth_set_ctrl)                  \
  CALL(BIO_meth_set_read)                  \
  CALL(BIO_meth_set_write)                 \
  CALL(BIO_new)                            \
  CALL(BIO_set_data)                       \
  CALL(BIO_set_flags)                      \
  CALL(BIO_set_init)                       \
  CALL(ERR_clear_error)                    \
  CALL(ERR_get_error)                      \
  CALL(ERR_peek_last_error)                \
  CALL(ERR_reason_error_string)            \
  CALL(SSL_CTX_check_private_key)          \
  CALL(SSL_CTX_ctrl)                       \
  CALL(SSL_CTX_free)                       \
  CALL(SSL_CTX_load_verify_locations)      \
  CALL(SSL_CTX_new)                        \
  CALL(SSL_CTX_set_default_verify_paths)   \
  CALL(SSL_CTX_set_options)                \
  CALL(SSL_CTX_set_verify)                 \
  CALL(SSL_CTX_use_PrivateKey_file)        \
  CALL(SSL_CTX_use_certificate_chain_file) \
  CALL(SSL_connect)                        \
  CALL(SSL_ctrl)                           \
  CALL(SSL_free)                           \
  CALL(SSL_get0_param)                     \
  CALL(SSL_get_error)                      \
  CALL(SSL_get_verify_result)              \
  CALL(SSL_new)                            \
  CALL(SSL_pending)                        \
  CALL(SSL_read_ex)                        \
  CALL(SSL_set1_host)                      \
  CALL(SSL_set_bio)                        \
  CALL(SSL_shutdown)                       \
  CALL(SSL_write_ex)                       \
  CALL(TLS_client_method)                  \
  CALL(X509_VERIFY_PARAM_set1_ip_asc)      \
  CALL(X509_verify_cert_error_string)      \
  CALL(a2i_IPADDRESS)

struct OpenSslCalls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): each argument is a name, never an expression
#define CMDCON_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
  CMDCON_OPENSSL_CALLS(CMDCON_OPENSSL_POINTER)
#undef CMDCON_OPENSSL_POINTER
};

// The calls, libssl loaded at the first; nullptr, with `failure` saying why, when libssl or
// one of them cannot be found. Every later call gives the same.
const OpenSslCalls* load_openssl(std::string& failure);

// The calls once load_openssl has given them.
const OpenSslCalls& openssl();

}  // namespace net
