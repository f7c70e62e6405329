// minisign keys and signatures. The input is read as a public key setting and as a .minisig
// file. A key read back from its own file is the same key; a signature that verifies the
// fixture's message under the fixture's key is the one the key makes for that message and
// trusted comment (Ed25519 as OpenSSL checks it has one valid signature per message); the
// feed's base64 form judges the same.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "fuzz/minisign_fixture.h"
#include "updater/minisign.h"
#include "util/base/encoding.h"

namespace {

using quill::fuzz::require;
namespace updater = quill::updater;

struct Genuine {
  quill::fuzz::MinisignFixture fixture;
  updater::PublicKey key = *updater::parse_public_key(fixture.pubkey_setting());
  // What the key makes for the message under this form and comment.
  updater::Signature made(bool prehashed, const std::string& comment) const {
    return *updater::parse_signature(
        fixture.signature_file(quill::fuzz::MinisignFixture::kMessage, !prehashed, comment));
  }
};

bool same(const updater::Signature& a, const updater::Signature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Genuine genuine;
  const std::string_view in = quill::fuzz::bytes(data, size);

  if (auto key = updater::parse_public_key(in)) {
    std::string line = "Ed";
    line.append(reinterpret_cast<const char*>(key->id.data()), key->id.size());
    line.append(reinterpret_cast<const char*>(key->key.data()), key->key.size());
    const std::string file = "untrusted comment: again\n" + quill::base64_encode(line) + "\n";
    auto again = updater::parse_public_key(quill::base64_encode(file));
    require(again && again->id == key->id && again->key == key->key, "a key reads back from its file");
  }

  const std::string_view message = quill::fuzz::MinisignFixture::kMessage;
  auto sig = updater::parse_signature(in);
  const bool verified = sig && updater::verify(genuine.key, *sig, message).ok();
  if (verified)
    require(same(*sig, genuine.made(sig->prehashed, sig->trusted_comment)),
            "only a signature the key made verifies");
  const bool by_feed =
      updater::verify_update(genuine.fixture.pubkey_setting(), quill::base64_encode(in), message).ok();
  require(by_feed == verified, "the feed's form judges as the file's");
  return 0;
}
