/*
 * Runs game manifest documents through two readers and pins where they agree and differ. The
 * strict one, deserialize_game_manifest, turns release times into instants and platform entries
 * into full records. The lenient one, deserialize_game_manifest_version_data, keeps the release
 * time as optional text and takes the platform names without reading their values as records.
 * Small helpers nest text from the inside out, platform into build into document, so a case can
 * change one level and leave the others valid.
 */
#include "manifest/records/game_manifest.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace quill::manifest {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// Holds the four keys the strict reader needs. patchUrl and patchHash are left out, which shows
// they are optional, while a platform without hash is refused below.
constexpr std::string_view kPlatform =
    R"({"method":"zip","fullUrl":"https://dl.test/g.zip","executable":"bin/game","hash":"ab"})";

// The released text is raw JSON, so a caller brings its own quotes for a string and can pass null
// or 5 bare. The same goes for platforms, which needs its braces.
std::string build(std::string_view released, std::string_view platforms) {
  return R"({"version":"1.0.0","released":)" + std::string(released) +
         R"(,"releaseNotesUrl":"https://notes.test","platforms":)" + std::string(platforms) + "}";
}

// Several builds must arrive already joined by commas. Empty text gives an empty list, which both
// readers accept.
std::string doc(std::string_view builds) {
  return R"({"game":"Quillmere","builds":[)" + std::string(builds) + "]}";
}

const std::string kWindows = R"({"windows":)" + std::string(kPlatform) + "}";

// One row per document: whether each view accepts it.
TEST(GameManifest, StrictAndLenientViews) {
  struct Case {
    std::string name, text;
    bool strict_ok, lenient_ok;
  };
  // The lenient reader forgives a missing game name or notes URL, any text in released, and
  // platform values of any shape. It still refuses a released that is neither text nor null, a
  // version that is missing its string type or appears twice, and missing platforms or builds.
  // Unknown keys are skipped inside records, but platforms is a map: each key there names a
  // platform, so the strict reader refuses "notes":"x" as a malformed entry.
  const Case cases[] = {
      {"empty builds", doc(""), true, true},
      {"plain build", doc(build(R"("2024-05-01T10:00:00Z")", kWindows)), true, true},
      {"no game name", R"({"builds":[]})", false, true},
      {"build without released",
       doc(R"({"version":"1","releaseNotesUrl":"n","platforms":{}})"), false, true},
      {"released null", doc(build("null", "{}")), false, true},
      {"released date only", doc(build(R"("2024-05-01")", "{}")), false, true},
      {"released without offset", doc(build(R"("2024-05-01T10:00:00")", "{}")), false, true},
      {"released impossible date", doc(build(R"("2024-02-30T10:00:00Z")", "{}")), false, true},
      {"released a number", doc(build("5", "{}")), false, false},
      {"build without releaseNotesUrl",
       doc(R"({"version":"1","released":"2024-05-01T10:00:00Z","platforms":{}})"), false, true},
      {"platform without hash",
       doc(build(R"("2024-05-01T10:00:00Z")",
                 R"({"linux":{"method":"zip","fullUrl":"u","executable":"e"}})")),
       false, true},
      {"platform entry a string", doc(build(R"("2024-05-01T10:00:00Z")", R"({"windows":"x"})")),
       false, true},
      {"extra key inside platforms must be a platform",
       doc(build(R"("2024-05-01T10:00:00Z")", R"({"windows":)" + std::string(kPlatform) +
                                                  R"(,"notes":"x"})")),
       false, true},
      {"unknown keys everywhere",
       R"({"game":"G","x":1,"builds":[{"version":"1","released":"2024-05-01T10:00:00Z",)"
       R"("releaseNotesUrl":"n","y":[],"platforms":{"linux":{"method":"m","fullUrl":"u",)"
       R"("executable":"e","hash":"h","z":{}}}}]})",
       true, true},
      {"version a number", doc(R"({"version":1,"released":"2024-05-01T10:00:00Z",)"
                               R"("releaseNotesUrl":"n","platforms":{}})"),
       false, false},
      {"version twice", doc(R"({"version":"1","version":"2","released":"2024-05-01T10:00:00Z",)"
                            R"("releaseNotesUrl":"n","platforms":{}})"),
       false, false},
      {"no platforms", doc(R"({"version":"1","released":"2024-05-01T10:00:00Z",)"
                           R"("releaseNotesUrl":"n"})"),
       false, false},
      {"builds missing", R"({"game":"G"})", false, false},
      {"builds an object", R"({"game":"G","builds":{}})", false, false},
      {"trailing value", doc("") + " []", false, false},
      {"trailing whitespace", doc("") + " \r\n\t", true, true},
      {"syntax error", R"({"game":"G","builds":[})", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strict = deserialize_game_manifest(c.text);
    // Both results are checked with EXPECT, so one row can report on both readers and the
    // remaining rows still run. The error text is read only when parsing failed, since a
    // successful result has none to show.
    EXPECT_EQ(strict.ok(), c.strict_ok) << (strict ? "" : strict.error());
    auto lenient = deserialize_game_manifest_version_data(c.text);
    EXPECT_EQ(lenient.ok(), c.lenient_ok) << (lenient ? "" : lenient.error());
  }
}

TEST(GameManifest, ReleasedFormsBecomeUtcInstants) {
  // The instant each spelling below must reach. 18:30 at +01:00 loses an hour and 12:30 at -05:00
  // gains five, and both give 17:30 UTC.
  const auto at_1730 = sys_days{std::chrono::year{2024} / 5 / 1} + 17h + 30min;
  struct Case {
    std::string released;
  };
  // Beyond offsets, the forms cover a space in place of T, lower-case t and z, a UTC suffix and
  // trailing spaces. A time with no offset at all is refused by the strict reader in the table
  // above.
  const Case cases[] = {
      {"2024-05-01 18:30:00+01:00"}, {"2024-05-01T17:30:00Z"},   {"2024-05-01t17:30:00z"},
      {"2024-05-01T17:30:00 UTC"},   {"2024-05-01T12:30:00-05:00"}, {"2024-05-01T17:30:00Z  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.released);
    auto m = deserialize_game_manifest(doc(build("\"" + c.released + "\"", "{}")));
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->builds.at(0).released, at_1730);
  }
  auto fraction = deserialize_game_manifest(doc(build(R"("2024-05-01T17:30:00.25Z")", "{}")));
  ASSERT_TRUE(fraction.ok()) << fraction.error();
  // The fraction must survive: .25 of a second is 250 ms, so a field cut to whole seconds would
  // fail here.
  EXPECT_EQ(fraction->builds.at(0).released, at_1730 + 250ms);
}

TEST(GameManifest, StrictViewKeepsFieldsAndFileOrder) {
  // The first build names windows twice, which is allowed for map keys although a repeated version
  // field is an error. Its linux entry has a null patchUrl and no patchHash, to compare the two
  // ways of leaving a value out.
  const std::string text = doc(
      build(R"("2023-01-01T00:00:00Z")",
            R"({"windows":{"method":"zip","fullUrl":"old","executable":"e","hash":"h"},)"
            R"("windows":{"method":"zip","fullUrl":"new","executable":"w.exe","hash":"h2",)"
            R"("patchUrl":"p","patchHash":"ph"},)"
            R"("linux":{"method":"zip","fullUrl":"l","executable":"e","hash":"h","patchUrl":null}})") +
      "," + build(R"("2024-01-01T00:00:00Z")", kWindows));
  auto m = deserialize_game_manifest(text);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->game, "Quillmere");
  ASSERT_EQ(m->builds.size(), 2u);
  EXPECT_LT(m->builds[0].released, m->builds[1].released);  // file order, not sorted
  const Build& b = m->builds[0];
  EXPECT_EQ(b.release_notes_url, "https://notes.test");
  // Three entries were written under two names, so a count of two shows that the repeated one
  // replaced its forerunner.
  ASSERT_EQ(b.platforms.size(), 2u);
  const Platform& win = b.platforms.at("windows");  // the later entry wins
  EXPECT_EQ(win.full_url, "new");
  EXPECT_EQ(win.executable, "w.exe");
  EXPECT_EQ(win.patch_url, "p");
  EXPECT_EQ(win.patch_hash, "ph");
  // GNU dialects of C++ predefine linux as a macro, so a variable with that bare name would not
  // compile there.
  const Platform& linux_entry = b.platforms.at("linux");
  EXPECT_FALSE(linux_entry.patch_url);  // null
  EXPECT_FALSE(linux_entry.patch_hash);  // absent
  const Platform& plain = m->builds[1].platforms.at("windows");
  EXPECT_EQ(plain.method, "zip");
  EXPECT_EQ(plain.hash, "ab");
}

TEST(GameManifest, LenientViewKeepsReleaseTextsAndPlatformNames) {
  // The platform values are a string, a number and an empty object, none of them a valid platform
  // record. The builds also lack releaseNotesUrl and the document lacks game.
  const std::string text =
      R"({"builds":[{"version":"2.0","released":"2024-05-01","platforms":{"windows":"x","linux":7}},)"
      R"({"version":"1.0","released":null,"platforms":{}},{"version":"0.9","platforms":{"macos":{}}}]})";
  auto m = deserialize_game_manifest_version_data(text);
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_EQ(m->builds.size(), 3u);
  EXPECT_EQ(m->builds[0].version, "2.0");
  // The date stays as written; the strict reader would refuse it for having no time.
  EXPECT_EQ(m->builds[0].released, "2024-05-01");
  EXPECT_EQ(m->builds[0].platforms.size(), 2u);
  EXPECT_TRUE(m->builds[0].platforms.contains("windows"));
  EXPECT_TRUE(m->builds[0].platforms.contains("linux"));
  // A null and an absent released end up the same, unset.
  EXPECT_FALSE(m->builds[1].released);
  EXPECT_FALSE(m->builds[2].released);
  EXPECT_TRUE(m->builds[2].platforms.contains("macos"));
}

TEST(GameManifest, ArrayForms) {
  // Fields go by position, but platforms stays an object because its keys are data. The platform
  // array stops after hash, four elements of six, and the two patch fields are left unset.
  auto m = deserialize_game_manifest(
      R"(["G",[["1","2024-05-01T10:00:00Z","n",{"linux":["zip","u","e","h"]}]]])");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->builds.at(0).platforms.at("linux").executable, "e");
  EXPECT_FALSE(m->builds.at(0).platforms.at("linux").patch_url);

  struct Case {
    std::string text, want_prefix;
  };
  // The message gives the number of elements found and the full size of the record, optional
  // fields included: a platform needs four elements, yet the text says 6.
  const Case short_arrays[] = {
      {R"(["G"])", "invalid length 1, expected struct GameManifest with 2 elements"},
      {R"(["G",[["1","2024-05-01T10:00:00Z"]]])",
       "invalid length 2, expected struct Build with 4 elements"},
      {R"(["G",[["1","2024-05-01T10:00:00Z","n",{"linux":["zip"]}]]])",
       "invalid length 1, expected struct Platform with 6 elements"},
  };
  for (const auto& c : short_arrays) {
    SCOPED_TRACE(c.text);
    auto bad = deserialize_game_manifest(c.text);
    ASSERT_FALSE(bad.ok());
    // Compares only the start, leaving the position out. substr shortens the count when the error
    // is shorter than the prefix, so a mismatch fails the check without throwing.
    EXPECT_EQ(bad.error().substr(0, c.want_prefix.size()), c.want_prefix);
  }
}

}  // namespace
}  // namespace quill::manifest
