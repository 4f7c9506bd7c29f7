// A certificate authority made for one test: a CA certificate and a server certificate for
// 127.0.0.1, ::1 and localhost signed by it, written as PEM files into a private temporary
// directory. Point MURMURPAD_EXTRA_CA_FILE at ca_file() to make clients trust the server.
#pragma once

#include <filesystem>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

class TestCa {
 public:
  // Generates fresh P-256 keys; aborts the test run when OpenSSL fails.
  TestCa();

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& server_cert_file() const { return server_cert_file_; }
  const std::filesystem::path& server_key_file() const { return server_key_file_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::filesystem::path server_cert_file_;
  std::filesystem::path server_key_file_;
};

}  // namespace murmurpad::testing
