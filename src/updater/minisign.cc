/*
 * Checks that a download was signed by the configured key. verify_update runs the whole path: it
 * decodes the public key setting, decodes and splits the signature file, and passes both to
 * verify. There the key ids are compared first, then the signature over the data or its digest,
 * then the second signature over the first one plus the trusted comment. A step that fails returns
 * its own text, which verify_update wraps into one sentence.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "updater/texts.h"
#include "util/base/encoding.h"

namespace quill::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no empty line: "a",
// CR LF, "b", LF gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// memcpy takes N bytes whatever the length of `from`, so callers check the decoded size first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, const std::uint8_t* sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing; OpenSSL wants null here, also for the
  // prehashed form, whose digest is simply the message.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::string blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  // The bytes 01 02 03 04 05 06 07 08 come out as "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    s += kHex[*it >> 4];
    s += kHex[*it & 15];
  }
  return s;
}

Result<PublicKey> parse_public_key(std::string_view setting) {
  auto file = base64_decode(setting);
  if (!file) return err(texts::bad_public_key(file.error()));
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return err(texts::bad_public_key("expected a comment line and a key line"));
  auto raw = base64_decode(lines[1]);
  if (!raw) return err(texts::bad_public_key(raw.error()));
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (raw->size() != 42 || !raw->starts_with("Ed"))
    return err(texts::bad_public_key("the key line is not an Ed25519 key"));
  PublicKey k;
  copy_bytes(k.id, std::string_view(*raw).substr(2, 8));
  copy_bytes(k.key, std::string_view(*raw).substr(10, 32));
  return k;
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  auto bad = err(std::string(texts::kMalformedSignature));
  // Line 3 must begin with the trusted marker itself, which also ends "untrusted comment: ".
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return bad;
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; copy_bytes below
  // relies on both sizes.
  if (!sig || !global || sig->size() != 74 || global->size() != 64) return bad;
  Signature s;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg == "ED") s.prehashed = true;
  else if (alg == "Ed") s.prehashed = false;
  else return err(std::string(texts::kUnknownAlgorithm));
  copy_bytes(s.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(s.signature, std::string_view(*sig).substr(10, 64));
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(s.global_signature, *global);
  return s;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (sig.key_id != key.id) return err(texts::other_key(key_id_text(sig.key_id), key_id_text(key.id)));
  // Declared outside the branch because `data` becomes a view of it and is read after the branch
  // ends.
  std::string digest;
  if (sig.prehashed) {
    digest = blake2b512(data);
    if (digest.empty()) return err(std::string(texts::kBadFileSignature));
    data = digest;
  }
  if (!ed25519_verify(key, sig.signature.data(), data)) return err(std::string(texts::kBadFileSignature));
  // Covering the file signature as well ties the comment to this file: a comment and its signature
  // taken from another file fail here.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (!ed25519_verify(key, sig.global_signature.data(), global))
    return err(std::string(texts::kBadCommentSignature));
  return {};
}

Status verify_update(std::string_view pubkey_setting, std::string_view signature_b64,
                     std::string_view data) {
  auto key = parse_public_key(pubkey_setting);
  if (!key) return err(texts::signature_failed(key.error()));
  auto file = base64_decode(signature_b64);
  if (!file) return err(texts::signature_failed(texts::kMalformedSignature));
  auto sig = parse_signature(*file);
  if (!sig) return err(texts::signature_failed(sig.error()));
  if (Status s = verify(*key, *sig, data); !s) return err(texts::signature_failed(s.error()));
  return {};
}

}  // namespace quill::updater
