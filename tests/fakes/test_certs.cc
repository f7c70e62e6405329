/*
 * Creates two self-signed CAs and one server certificate with fresh P-256 keys, writes them as PEM
 * files into a new temporary folder and hands out the paths. All of it runs in the constructor of
 * a function-local static, so the first call to test_certificates does the work and later calls
 * return the same paths. The static's destructor removes the folder at exit.
 */
#include "fakes/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace quill::fakes {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

Key new_key() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) die("EVP_EC_gen");
  return k;
}

// The context lets OpenSSL derive key identifiers from the two certificates, so the subject's
// public key must be set before this runs. X509_add_ext stores a copy, which is why the extension
// is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer gives a self-signed certificate; issuer_key must then be the certificate's own
// key.
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
               EVP_PKEY* issuer_key, bool is_ca) {
  Cert c(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : c.get();
  X509_set_issuer_name(c.get(), X509_get_subject_name(signer));
  // This goes first: in a self-signed certificate the authority identifier below is read from this
  // very extension.
  add_ext(c.get(), signer, NID_subject_key_identifier, "hash");
  add_ext(c.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(c.get(), signer, NID_subject_alt_name,
            "DNS:localhost,DNS:quillmere.example,DNS:*.quillmere.example,"
            "DNS:*.quillmere-varnholt.example,DNS:*.eu.auth0.com,"
            "DNS:auth.quillmere.test,DNS:*.example.test,IP:127.0.0.1,IP:127.0.0.2");
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(c.get(), issuer_key, EVP_sha256()) == 0) die("X509_sign");
  return c;
}

void write_cert(const fs::path& p, X509* c) {
  FILE* f = std::fopen(p.c_str(), "w");
  if (!f || PEM_write_X509(f, c) != 1) die("PEM_write_X509");
  std::fclose(f);
}

void write_key(const fs::path& p, EVP_PKEY* k) {
  FILE* f = std::fopen(p.c_str(), "w");
  if (!f || PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    die("PEM_write_PrivateKey");
  std::fclose(f);
}

struct Generated {
  TestCertificates files;
  fs::path dir;

  Generated() {
    // mkdtemp replaces the X's in place, so it needs a writable string and leaves the real folder
    // name in it.
    std::string tmpl = (fs::temp_directory_path() / "quill-certs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) die("mkdtemp");
    dir = tmpl;
    Key ca_key = new_key();
    Cert ca = make_cert(ca_key.get(), "Quill Test CA", 1, nullptr, ca_key.get(), true);
    Key server_key = new_key();
    Cert server = make_cert(server_key.get(), "quillmere.example", 2, ca.get(), ca_key.get(), false);
    Key other_key = new_key();
    Cert other = make_cert(other_key.get(), "Quill Other CA", 3, nullptr, other_key.get(), true);
    // The order must follow the fields of TestCertificates.
    files = {dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "other-ca.pem"};
    write_cert(files.ca_pem, ca.get());
    write_cert(files.cert_pem, server.get());
    write_key(files.key_pem, server_key.get());
    write_cert(files.untrusted_ca_pem, other.get());
  }
  ~Generated() {
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

const TestCertificates& test_certificates() {
  static Generated g;
  return g.files;
}

}  // namespace quill::fakes
