#pragma once
// A throw-away certificate authority and a server certificate, made once per test process.
#include <filesystem>

namespace quill::fakes {

struct TestCertificates {
  std::filesystem::path ca_pem;    // trust this
  std::filesystem::path cert_pem;  // server certificate, signed by the CA
  std::filesystem::path key_pem;   // server key
  std::filesystem::path untrusted_ca_pem;  // a second CA that signed nothing here
};

// Names in the server certificate: localhost, quillmere.example, *.quillmere.example,
// auth.quillmere.test, *.example.test, 127.0.0.1, 127.0.0.2. Files live in a temporary
// folder that is removed when the process exits. Aborts the test run if OpenSSL fails.
const TestCertificates& test_certificates();

}  // namespace quill::fakes
