// minisign verification against signatures made by the minisign tool: both algorithms, and
// every kind of damage refused with "signature did not verify".
#include <gtest/gtest.h>

#include <functional>

#include "signing.h"
#include "updater/minisign.h"
#include "updater/texts.h"
#include "util/base/encoding.h"

namespace quill::updater {
namespace {

using testing::SigningKey;
using testing::TempFolder;

// Decodes line `index` of a .minisig text, lets `edit` change the bytes, encodes it again.
std::string edit_line(const std::string& sig, int index, const std::function<void(std::string&)>& edit) {
  // The text is cut at newlines so that one line can be changed while the rest keep their exact
  // bytes.
  std::vector<std::string> lines;
  std::string line;
  for (char c : sig) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A text that ends in a newline leaves `line` empty here, so no extra empty line is counted.
  if (!line.empty()) lines.push_back(line);
  // `at` throws if the text has no such line, so an edit cannot silently miss its target.
  std::string& target = lines.at(static_cast<std::size_t>(index));
  if (index == 2) {
    edit(target);
  } else {
    std::string bytes = base64_decode(target).value();
    edit(bytes);
    target = base64_encode(bytes);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// `dir_` is declared first because both keys write their files into it while being built; it is
// also removed last.
class MinisignTest : public ::testing::Test {
 protected:
  TempFolder dir_;
  SigningKey key_{dir_.path, "release"};
  SigningKey other_{dir_.path, "other"};
  // The explicit length keeps the NUL inside the literal: 17 characters plus the terminating NUL
  // make 18, then 100000 more bytes, 100018 in all.
  std::string data_ = std::string("launcher bytes\0\x01\xff", 18) + std::string(100000, 'q');
};

TEST_F(MinisignTest, VerifiesBothAlgorithmsAndRefusesDamage) {
  std::string prehashed = key_.sign(data_);
  std::string legacy = key_.sign(data_, true);
  // The signature line holds 74 bytes: two of algorithm, eight of key id, 64 of signature. That is
  // exactly 100 base64 characters, so the substr stops before the next newline.
  ASSERT_EQ(base64_decode(prehashed.substr(prehashed.find('\n') + 1, 100)).value().substr(0, 2), "ED");
  // Flips the lowest bit of one byte. `at` is captured by value because the returned lambda
  // outlives this call.
  auto flip = [](std::size_t at) { return [at](std::string& b) { b[at] = static_cast<char>(b[at] ^ 1); }; };

  struct Case {
    const char* name;
    std::string sig;
    std::string data;
    std::string why;  // empty: verifies
  };
  std::string flipped_data = data_;
  // Byte 5 is the 'h' of "launcher", which becomes 'H'.
  flipped_data[5] ^= 0x20;
  std::string foreign = other_.sign(data_);
  // The key id sits after the two algorithm bytes; the expected error names both this id and our
  // own.
  auto foreign_id = base64_decode(foreign.substr(foreign.find('\n') + 1, 100)).value().substr(2, 8);
  auto own = parse_public_key(key_.pubkey_setting()).value();
  KeyId found{};
  std::copy(foreign_id.begin(), foreign_id.end(), found.begin());
  // Offset 40 lands in the signature, past the ten bytes of algorithm and id. Offset 20 in the
  // comment line is past the 17-character prefix, so the line keeps its form and just its
  // signature fails. Searching back from `size() - 2` skips the final newline and drops the whole
  // last line.
  const Case cases[] = {
      {"prehashed", prehashed, data_, ""},
      {"legacy", legacy, data_, ""},
      {"another key", foreign, data_, texts::other_key(key_id_text(found), key_id_text(own.id))},
      {"flipped byte in the file", prehashed, flipped_data, std::string(texts::kBadFileSignature)},
      {"flipped byte in the legacy file", legacy, flipped_data, std::string(texts::kBadFileSignature)},
      {"flipped byte in the signature", edit_line(prehashed, 1, flip(40)), data_,
       std::string(texts::kBadFileSignature)},
      {"ED made Ed", edit_line(prehashed, 1, [](std::string& b) { b[1] = 'd'; }), data_,
       std::string(texts::kBadFileSignature)},
      {"flipped byte in the trusted comment", edit_line(prehashed, 2, flip(20)), data_,
       std::string(texts::kBadCommentSignature)},
      {"flipped byte in the global signature", edit_line(prehashed, 3, flip(3)), data_,
       std::string(texts::kBadCommentSignature)},
      {"unknown algorithm", edit_line(prehashed, 1, [](std::string& b) { b[0] = 'X'; }), data_,
       std::string(texts::kUnknownAlgorithm)},
      {"truncated signature line", edit_line(prehashed, 1, [](std::string& b) { b.resize(60); }), data_,
       std::string(texts::kMalformedSignature)},
      {"no global signature", prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1), data_,
       std::string(texts::kMalformedSignature)},
      {"untrusted comment in place of the trusted one",
       edit_line(prehashed, 2, [](std::string& l) { l = "un" + l; }), data_,
       std::string(texts::kMalformedSignature)},
      {"empty", "", data_, std::string(texts::kMalformedSignature)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature goes in as base64 of the whole text, the form the feed carries.
    Status s = verify_update(key_.pubkey_setting(), base64_encode(c.sig), c.data);
    if (c.why.empty()) {
      EXPECT_TRUE(s) << s.error();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), texts::signature_failed(c.why));
      EXPECT_NE(s.error().find("signature did not verify"), std::string::npos);
    }
  }
}

TEST_F(MinisignTest, FeedSignatureMustBeBase64OfTheFileAndTheKeyASettingOfTheRightForm) {
  std::string sig = key_.sign(data_);
  EXPECT_FALSE(verify_update(key_.pubkey_setting(), sig, data_));  // the file itself, not base64
  EXPECT_EQ(verify_update("", base64_encode(sig), data_).error(),
            texts::signature_failed(texts::bad_public_key("expected a comment line and a key line")));
  std::string key_line_only = key_.pubkey_setting();
  auto file = base64_decode(key_line_only).value();
  // The comment line is cut off here, inside the call; `key_line_only` itself still holds the
  // complete setting.
  EXPECT_FALSE(verify_update(base64_encode(file.substr(file.find('\n') + 1)), base64_encode(sig), data_));
}

}  // namespace
}  // namespace quill::updater
