// Certificates trusted in addition to the system store: the PEM bundle that
// MURMURPAD_EXTRA_CA_FILE names (tests point it at their own CA; so can self-hosted gateways).
// Internal to the net module.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

struct x509_st;

namespace murmurpad::net::detail {

class ExtraCertificates {
 public:
  // The certificates of the file the variable names; nullptr when it is unset or empty. A file
  // that cannot be read or holds no certificate is reported with a warning and ignored.
  static std::shared_ptr<const ExtraCertificates> from_environment();
  static std::shared_ptr<const ExtraCertificates> load(const std::filesystem::path& file);

  ~ExtraCertificates();
  ExtraCertificates(const ExtraCertificates&) = delete;
  ExtraCertificates& operator=(const ExtraCertificates&) = delete;

  // Adds the certificates to the trust store of an OpenSSL SSL_CTX.
  void add_to(void* ssl_ctx) const;
  std::size_t size() const { return certificates_.size(); }

 private:
  ExtraCertificates() = default;
  std::vector<x509_st*> certificates_;
};

}  // namespace murmurpad::net::detail
