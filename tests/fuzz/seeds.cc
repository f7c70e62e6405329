// Writes the fuzz targets' seed corpora and regression inputs at build time, so no binary input
// is committed:
//   quill_fuzz_seeds <source dir> <seeds dir> <regressions dir>
// Seeds are real inputs of each parser (manifests, feeds, signatures, archives, request heads);
// regressions are inputs that once broke a target and must keep passing.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/minisign_fixture.h"
#include "patch/archive_builder.h"
#include "util/base/encoding.h"

namespace {

namespace fs = std::filesystem;
using quill::testing::Method;
using quill::testing::ZipMember;

using Corpus = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Reads in binary so the bytes stay as they are on disk. A file that cannot be opened gives an
// empty string: a manifest seed is then empty, while parsing the url table throws.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The mode carries the file type bits as well as the permissions, because tar_bytes chooses how to
// write a member from them.
struct TarMember {
  std::string name;
  std::string data;
  unsigned mode = 0100644;  // a folder with S_IFDIR, a link with S_IFLNK (data: its target)
};

// A plain tar (the targets wrap it in gzip themselves).
std::string tar_bytes(const std::vector<TarMember>& members) {
  // Fixed room of 1 MiB for the whole tar, headers and padding included; libarchive writes
  // straight into it and counts the bytes in used.
  std::vector<char> buf(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_mode(e, m.mode);
    // Masks out the permissions: 0120777 & 0170000 is 0120000, a symbolic link. Its target travels
    // in the header, so no data follows.
    if ((m.mode & 0170000) == 0120000) {
      archive_entry_set_symlink(e, m.data.c_str());
      archive_write_header(a, e);
    } else {
      // The size must be set before the header is written, since a tar header comes ahead of its
      // data. Members that are not regular files get 0.
      archive_entry_set_size(e, (m.mode & 0170000) == 0100000 ? static_cast<la_int64_t>(m.data.size()) : 0);
      archive_write_header(a, e);
      if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the end-of-archive blocks, so used is final only after this.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

std::string u64le(std::uint64_t v) { return quill::testing::u64le(v); }

// One raw bsdiff record.
std::string record(const std::string& diff, const std::string& extra, std::int64_t seek) {
  // bsdiff stores a sign bit and a magnitude, not two's complement: a seek of -4 becomes
  // 0x8000000000000004.
  const std::uint64_t s = seek < 0 ? (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(-seek)
                                   : static_cast<std::uint64_t>(seek);
  // A 24-byte header of three numbers, then the two payloads uncompressed. The lengths are taken
  // from the payloads, so they agree with them.
  return u64le(diff.size()) + u64le(extra.size()) + u64le(s) + diff + extra;
}

// Low byte first: 25 gives 0x19 0x00. n must be below 65536, as higher bits are dropped.
std::string two_bytes(std::size_t n) { return {static_cast<char>(n & 0xff), static_cast<char>(n >> 8)}; }

// The paths match the members of patch_files in seeds(): data/new.txt and data/cards.csv are there
// by name, and game.bin through game.bin.patch. The folder levels and the deleted old.txt need no
// member.
const char* kPatchJson = R"({"deleted":[{"filepath":"old.txt","hash":"h","filetype":"file"}],
 "added":[{"filepath":"data/new.txt","hash":"h","filetype":"file"},{"filepath":"levels","hash":"","filetype":"directory"}],
 "replaced":[{"filepath":"data/cards.csv","hash":"h","filetype":"file"}],
 "patched":[{"filepath":"game.bin","hash":"h","filetype":"file"}]})";

// The two builds differ on purpose in form: the first has a plain UTC date and a patch, the second
// a date with a space, a fraction and an offset, an empty notes address and hash, and a null
// patchUrl.
const char* kGameManifest = R"({"game":"quillmere-prod","builds":[
 {"version":"1.2.0","released":"2025-03-01T10:00:00Z","releaseNotesUrl":"https://notes.example/1.2.0",
  "platforms":{"linux":{"method":"zip","fullUrl":"https://cdn.example/b/1.2.0.zip","executable":"bin/game",
   "hash":"sha256:00ff","patchUrl":"https://cdn.example/p/1.1.0-1.2.0.zip","patchHash":"sha256:aa"}}},
 {"version":"1.1.0","released":"2025-01-15 09:30:00.25 +01:00","releaseNotesUrl":"",
  "platforms":{"linux":{"method":"zip","fullUrl":"https://cdn.example/b/1.1.0.zip","executable":"bin/game","hash":"","patchUrl":null}}}]})";

// Each key is a target's name and becomes a folder in write(); each pair is a file name and its
// bytes. Names must differ within a target, or the later file replaces the earlier.
Corpus seeds(const fs::path& source) {
  Corpus c;
  const std::string company = slurp(source / "manifests/company_manifest.json");
  const std::string firms = slurp(source / "tests/e2e/fixtures/emberwick_three_games.json");

  // The numbers include the lowest signed and highest unsigned 64-bit integers and 1e-400, which
  // is too small for a double. The typed seed sets each field of the JSON target's Every record
  // and also the known member of its OneKey.
  c["json"] = {{"company", company}, {"firms", firms}, {"game", kGameManifest},
               {"numbers", R"([0,-0,1.5e300,-9223372036854775808,18446744073709551615,1e-400,2.0])"},
               {"strings", R"({"a":"\u00e9\ud83d\ude00\n\"\\","b":"é","":null,"a":[true,false]})"},
               {"typed", R"({"s":"x","b":true,"u32":7,"u64":18446744073709551615,"i64":-5,"d":0.5,
                 "opt":null,"list":[1,-2],"map":{"k":1.0},"any":{"z":[1,{}]},"inner":[{"name":"n","flags":[true]}],"known":"k"})"},
               {"array", R"(["x",1,{"nested":[[[]]]}])"}};

  std::vector<std::pair<std::string, std::string>> urls;
  const auto table = nlohmann::json::parse(slurp(source / "tests/util_url/cases.json"));
  int n = 0;
  for (const auto& t : table["url"]) {
    // Keeps rows 0, 4, 8 and so on. n has already moved on when the name is made, so they are
    // called case1, case5, case9.
    if (n++ % 4) continue;  // a quarter of the table is variety enough
    // Three lines: the base, empty when the row has none, then the input, then a path segment.
    urls.emplace_back("case" + std::to_string(n),
                      t.value("base", std::string()) + "\n" + t["input"].get<std::string>() + "\nseg/../x%y");
  }
  urls.emplace_back("callback", "http://127.0.0.1:42819/oauth2/callback\n/oauth2/callback?code=a&state=b\nq");
  c["url"] = urls;

  // Both dates are under the 64 bytes above which the target skips its date check. The first joins
  // a leap day, second 60, nine fraction digits and a negative offset; the second has a space,
  // lower-case utc and trailing blanks.
  c["manifest"] = {{"company", company},
                   {"game", kGameManifest},
                   {"date", "2024-02-29T23:59:60.123456789-08:00"},
                   {"date-lenient", "2024-02-29 23:59:59 utc  "}};

  quill::fuzz::MinisignFixture minisign;
  const std::string_view message = quill::fuzz::MinisignFixture::kMessage;
  // Made with the same fixture as the target's, so the first three verify there. other-message is
  // well formed but signs different bytes, so it reaches verification and is refused.
  c["minisign"] = {{"prehashed", minisign.signature_file(message)},
                   {"legacy", minisign.signature_file(message, true)},
                   {"other-comment", minisign.signature_file(message, false, "another comment")},
                   {"other-message", minisign.signature_file("other bytes")},
                   {"public-key", minisign.pubkey_setting()}};

  // The signature file has several lines; base64 over the whole of it gives text that can be
  // spliced into the JSON string below without escaping.
  const std::string sig = quill::base64_encode(minisign.signature_file("archive"));
  c["feed"] = {
      {"platforms", R"({"version":"0.0.63","notes":"What changed","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://updates.example/releases/0.0.63/q.tar.gz","signature":")" +
                        sig + R"("},"windows-x86_64":{"url":"https://u/w","signature":"c2ln"}}})"},
      {"top-level", R"({"version":"1.0.0-rc.1+b7","url":"https://u/t.tar.gz","signature":"c2ln","extra":{"a":[1]}})"},
      {"older", R"({"version":"0.0.1","platforms":{}})"}};

  // In numeric, beta.11 ranks above beta.2 because numeric identifiers compare as numbers, while
  // plain text order would put it below.
  c["semver"] = {{"ordered", "1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-alpha.beta"},
                 {"numeric", "1.0.0-beta.11\n1.0.0-beta.2\n1.0.0-rc.1+build.5"},
                 {"release", "0.0.62\n0.0.63\n10.20.30"}};

  // The hostile tar climbs out with "..", uses an absolute path, adds a link to a folder
  // elsewhere, and holds a launcher without execute permission.
  c["update_install"] = {
      {"launcher", tar_bytes({{"quillmere-launcher", "new launcher", 0100755}})},
      {"companions", tar_bytes({{"lib/", "", 040755}, {"lib/helper.so", "so", 0100644},
                                {"quillmere-launcher", "new", 0100755}})},
      {"hostile", tar_bytes({{"../outside/kept", "x"}, {"/etc/passwd", "x"}, {"link", "/etc", 0120777},
                             {"quillmere-launcher", "new", 0100644}})}};

  // The length is given because the name contains a NUL: 8 bytes of keep.bin, the NUL and 7 of
  // ../evil make 16. Without it the string would end at keep.bin.
  const std::string cut("keep.bin\0../evil", 16);
  ZipMember renamed{"stored.txt", "r", 0100644, Method::kStore};
  // Takes the stored name as well as the new one, since a Unicode Path field carries a checksum of
  // the name it replaces. Changing renamed.name afterwards would break the match.
  renamed.local_extra = quill::testing::unicode_path(renamed.name, "given.txt");
  ZipMember in_local{"keep.bin", "evil"};
  in_local.local_name = cut;
  ZipMember encrypted{"secret.bin", "x"};
  encrypted.encrypted = true;
  // Between them, plain and methods cover deflate, store, bzip2 and zstd. names repeats dup with
  // different contents, stub puts other bytes ahead of the archive, and link places a member
  // beneath a symbolic link.
  c["zip"] = {
      {"plain", quill::testing::zip_bytes({{"bin/", "", 040755}, {"bin/game", "#!/bin/sh\n", 0100755},
                                           {"data/cards.csv", "id,name\n1,a\n", 0100644, Method::kDeflate}})},
      {"methods", quill::testing::zip_bytes({{"a", "aaaa", 0100644, Method::kStore},
                                             {"b", "bbbb", 0100644, Method::kBzip2},
                                             {"c", "cccc", 0100644, Method::kZstd}})},
      {"names", quill::testing::zip_bytes({{"__MACOSX/._a", "m"}, {"../up", "u"}, {"/abs", "a"},
                                           {"a\\b", "w"}, {"dup", "1"}, {"dup", "2"}, encrypted})},
      {"nul", quill::testing::zip_bytes({{cut, "evil"}, {"keep.bin", "legit"}, in_local, renamed})},
      {"stub", "MZ\x90 stub" + quill::testing::zip_bytes({{"a.txt", "a"}})},
      {"link", quill::testing::zip_bytes({{"ln", "/etc", 0120777}, {"ln/x", "x"}})}};

  const std::string old_bytes = "the old game, version one";
  const std::string new_bytes = "the new game, version two!";
  std::string diff(old_bytes.size(), '\0');
  // Each byte is new minus old modulo 256, so adding it to the old byte restores the new one. At
  // index 4, 'n' - 'o' is 110 - 111 = -1, stored as 0xff. The new text must be at least as long as
  // the old.
  for (std::size_t i = 0; i < old_bytes.size(); ++i)
    diff[i] = static_cast<char>(static_cast<unsigned char>(new_bytes[i]) - static_cast<unsigned char>(old_bytes[i]));
  // The old text has 25 bytes and the new one 26, so the extra part is the final "!".
  const std::string patch = record(diff, new_bytes.substr(old_bytes.size()), 0);
  // Layout: a two-byte length, the old bytes, then the records. In seeks, the first record
  // consumes 4 old bytes and seeks by -4, so the second starts again at old offset 0.
  c["bspatch"] = {{"records", two_bytes(old_bytes.size()) + old_bytes + patch},
                  {"seeks", two_bytes(old_bytes.size()) + old_bytes + record(diff.substr(0, 4), "xy", -4) +
                                record(diff.substr(0, 8), "", 3)},
                  {"patch-json", kPatchJson}};

  // One list feeds both the zip and the tar, so they hold the same files. Eight zero diff bytes
  // keep the target's 8-byte "old game" as it is, and the extra byte makes it "old game!".
  const std::vector<ZipMember> patch_files = {
      {"patch.json", kPatchJson}, {"data/new.txt", "new"}, {"data/cards.csv", "id,name,cost"},
      {"game.bin.patch", record(std::string(8, '\0'), "!", 0)}};
  std::vector<TarMember> patch_tar;
  // Only name and data are carried over; the mode is TarMember's default, a regular file.
  for (const auto& m : patch_files) patch_tar.push_back({m.name, m.data});
  c["patch_archive"] = {{"zip", quill::testing::zip_bytes(patch_files)},
                        {"tar", tar_bytes(patch_tar)},
                        {"escape", tar_bytes({{"patch.json", R"({"deleted":[{"filepath":"../outside/kept","hash":"","filetype":"file"}],
                          "added":[{"filepath":"/tmp/x","hash":"","filetype":"file"}],"replaced":[],"patched":[]})"}})}};

  // Must equal kSecret in the handoff request target, or the post seed stops being an accepted
  // request.
  const std::string secret = "0123456789abcdef0123456789abcdef";
  // The first byte sets the piece size: 7 and 3 for post and twice, while 0 means all at once.
  // That 0 is built with a count because a literal starting with NUL would convert to an empty
  // string. twice sends the header in two spellings, the wrong value first, with bytes after the
  // blank line.
  c["handoff_request"] = {
      {"post", "\x07POST /v1/quillmere-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Velmorant-Handoff-Secret: " + secret +
                   "\r\nContent-Length: 0\r\n\r\n"},
      {"get", std::string(1, '\0') + "GET /v1/quillmere-auth HTTP/1.0\r\n\r\n"},
      {"twice", "\x03POST /v1/quillmere-auth HTTP/1.1\r\nx-velmorant-handoff-secret: a\r\nX-VELMORANT-HANDOFF-SECRET: " +
                    secret + "\r\n\r\nbody"}};

  // absolute spells the same callback differently: a full address with a short host form, a "."
  // segment, %7E for the tilde, and the parameters in the other order.
  c["callback_request"] = {
      {"code", "GET /oauth2/callback?code=AbC123&state=st4te-Of-this_sign.in~ HTTP/1.1\r\nHost: 127.0.0.1:42819\r\n\r\n"},
      {"error", "GET /oauth2/callback?error=access_denied&error_description=User%20cancelled%0A&state=st4te-Of-this_sign.in~ HTTP/1.1\r\n\r\n"},
      {"absolute", "GET http://127.1:42819/oauth2/./callback?state=st4te-Of-this_sign.in%7E&code=x HTTP/1.1\r\n\r\n"},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n"}};

  // %69 is the letter i, so encoded names the same page as page. deep mixes a ".." segment, an
  // encoded slash, an encoded two-byte UTF-8 letter and %ff, which is not valid UTF-8.
  c["asset_path"] = {{"root", "/"}, {"page", "/index.html"}, {"encoded", "/%69ndex.html"},
                     {"folder", "/assets/"}, {"deep", "/a/b/../c%2F%C3%A9%ff"}};
  return c;
}

// Uses the same target names as seeds() but goes to a directory of its own, so equal names cannot
// overwrite each other.
Corpus regressions() {
  Corpus c;
  // A member no field reads held a byte that is not UTF-8: the release was offered while the
  // page's copy of the document was lost.
  c["feed"] = {{"member-not-utf8", "{\"version\":\"1.0.0\",\"url\":\"\",\"signature\":\"\",\"x\":\"\xff\"}"}};
  // One stored name with a NUL beside 8,000 members renamed by their Unicode Path fields: the
  // name check searched every later member for each of them.
  std::vector<ZipMember> members{{std::string("nul\0QQQtail", 11), "", 0100644, Method::kStore}};
  // Each stored name and each new name is distinct, and the new ones begin with the QQQ that
  // follows the NUL in the first member. The members are empty, so the archive is nearly all
  // headers.
  for (int i = 0; i < 8000; ++i) {
    ZipMember m{"s" + std::to_string(i), "", 0100644, Method::kStore};
    m.local_extra = quill::testing::unicode_path(m.name, "QQQ" + std::to_string(i));
    members.push_back(std::move(m));
  }
  c["zip"] = {{"nul-beside-renamed-members", quill::testing::zip_bytes(members)}};
  return c;
}

// Files already in a folder under other names stay, so a renamed seed leaves its old file behind
// until the directory is cleared. Each stream is a temporary that closes, and so flushes, at the
// end of its statement.
void write(const Corpus& corpus, const fs::path& dir) {
  for (const auto& [target, inputs] : corpus) {
    fs::create_directories(dir / target);
    for (const auto& [name, bytes] : inputs) std::ofstream(dir / target / name, std::ios::binary) << bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <source dir> <seeds dir> <regressions dir>\n", argv[0]);
    return 2;
  }
  // The whole corpus is built before anything is written, so an exception while reading the
  // sources leaves the seeds directory untouched and ends the program with a failure.
  write(seeds(argv[1]), argv[2]);
  write(regressions(), argv[3]);
  return 0;
}
