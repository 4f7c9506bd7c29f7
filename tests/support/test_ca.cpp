/*
 * Builds a two-level certificate chain in memory with OpenSSL and saves it as PEM files. The
 * constructor makes a self-signed root first, since the server certificate takes its issuer name,
 * key identifier and signature from it. Certificates and keys sit in owning pointers, so a failed
 * check can throw from the middle of a step without leaking them.
 */
#include "support/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace murmurpad::testing {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context lets OpenSSL work out values that depend on the certificates: "hash" comes from the
// public key of cert, "keyid" from the key identifier of issuer.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(extension != nullptr, "certificate extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// Without an issuer the certificate signs itself, so issuer_key must then be the private half of
// key.
Cert make_cert(const char* common_name, long serial, EVP_PKEY* key, X509* issuer,
               EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate allocation");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // A little in the past, so clock differences between threads never matter.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  // Must come before the extensions: the subject key identifier is a hash of this key.
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer ? issuer : cert.get();
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions set above; the call
  // returns the signature's length, or 0 on failure.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

// Writes the certificate when cert is given, otherwise the key, unencrypted.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* out = std::fopen(path.c_str(), "wb");
  check(out != nullptr, "opening a PEM file");
  const bool ok = cert ? PEM_write_X509(out, cert) == 1
                       : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(out);
  check(ok, "writing a PEM file");
}

}  // namespace

TestCa::TestCa()
    : ca_file_(dir_.path() / "ca.pem"),
      server_cert_file_(dir_.path() / "server.pem"),
      server_key_file_(dir_.path() / "server.key") {
  const Key ca_key = make_key();
  const Cert ca = make_cert("Murmurpad Test CA", 1, ca_key.get(), nullptr, ca_key.get());
  const Key server_key = make_key();
  const Cert server = make_cert("localhost", 2, server_key.get(), ca.get(), ca_key.get());
  write_pem(ca_file_, ca.get(), nullptr);
  write_pem(server_cert_file_, server.get(), nullptr);
  write_pem(server_key_file_, nullptr, server_key.get());
}

}  // namespace murmurpad::testing
