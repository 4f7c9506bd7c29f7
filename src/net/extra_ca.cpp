/*
 * Reads additional CA certificates from a PEM file and puts them into the trust store of an
 * OpenSSL context. The path comes from an environment variable that is read anew on each
 * from_environment call. load parses the file into X509 objects, which the returned object owns
 * and frees, and add_to can then be applied to several contexts.
 */
#include "net/extra_ca.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include "log/log.hpp"
#include "net/log_targets.hpp"
#include "os/env.hpp"

namespace murmurpad::net::detail {

namespace {

constexpr const char* kExtraCaVariable = "MURMURPAD_EXTRA_CA_FILE";

}  // namespace

std::shared_ptr<const ExtraCertificates> ExtraCertificates::from_environment() {
  const auto file = os::env_utf8(kExtraCaVariable);
  if (!file || file->empty()) return nullptr;
  return load(*file);
}

std::shared_ptr<const ExtraCertificates> ExtraCertificates::load(
    const std::filesystem::path& file) {
  // make_shared cannot reach the private constructor.
  std::shared_ptr<ExtraCertificates> certificates(new ExtraCertificates());
  if (FILE* in = std::fopen(file.c_str(), "rb")) {
    while (X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
      certificates->certificates_.push_back(certificate);
    }
    std::fclose(in);
  }
  // The loop ends on the first block that is not a certificate; that leaves an error queued.
  ERR_clear_error();
  // A file that could not be opened ends up here too, its list still empty.
  if (certificates->certificates_.empty()) {
    log::warn(kNetTarget, std::string(kExtraCaVariable) + " names " + file.string() +
                              ", which holds no readable PEM certificate; ignoring it");
    return nullptr;
  }
  return certificates;
}

ExtraCertificates::~ExtraCertificates() {
  for (X509* certificate : certificates_) X509_free(certificate);
}

void ExtraCertificates::add_to(void* ssl_ctx) const {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // X509_STORE_add_cert takes its own reference; a certificate already present is harmless.
  for (X509* certificate : certificates_) X509_STORE_add_cert(store, certificate);
  // OpenSSL's error queue is per thread; an entry left here could be mistaken for the failure of a
  // later call.
  ERR_clear_error();
}

}  // namespace murmurpad::net::detail
