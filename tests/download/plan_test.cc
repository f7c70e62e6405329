// Build order, selection, the patch-or-full decision and archive names.
#include <gtest/gtest.h>

#include "download/plan.h"
#include "download/texts.h"
#include "manifest/records/game_manifest.h"
#include "util/base/time.h"

namespace quill::download {
namespace {

// The date must be valid RFC 3339, as the parsed result is dereferenced directly.
manifest::Build build(std::string version, const char* released) {
  manifest::Build b;
  b.version = std::move(version);
  b.released = *parse_rfc3339(released);
  return b;
}

// The pointers refer to builds owned elsewhere, so the manifest has to outlive the ordered list.
std::vector<std::string> versions(const std::vector<const manifest::Build*>& ordered) {
  std::vector<std::string> out;
  for (const auto* b : ordered) out.push_back(b->version);
  return out;
}

// 13:00+01:00 is 12:00Z, so tie-a and tie-b share one instant and keep their manifest order. The
// version text plays no part: "1.0" comes ahead of "9.9" because it was released a second later.
TEST(BuildOrder, NewestFirstByReleasedWithTiesInManifestOrder) {
  manifest::GameManifest m;
  m.builds = {build("1.0", "2024-01-01T00:00:00Z"), build("10.0", "2024-03-01T00:00:00Z"),
              build("tie-a", "2024-02-01T12:00:00Z"), build("tie-b", "2024-02-01T13:00:00+01:00"),
              build("9.9", "2023-12-31T23:59:59Z")};
  auto ordered = builds_newest_first(m);
  EXPECT_EQ(versions(ordered),
            (std::vector<std::string>{"10.0", "tie-a", "tie-b", "1.0", "9.9"}));

  struct Case {
    std::optional<std::string> version;
    // A position in the ordered list, not in the manifest: tie-b is 2 here but 3 in m.builds.
    std::optional<std::size_t> index;
    std::string_view error;
  } cases[] = {
      {std::nullopt, 0, ""},
      {"tie-b", 2, ""},
      {"9.9", 4, ""},
      {"", std::nullopt, texts::kVersionNotFound},  // matches only an empty version text
      {"10", std::nullopt, texts::kVersionNotFound},
  };
  // No version selects the newest build, while an empty string is a version like any other. The
  // whole text must match, so "10" does not find "10.0".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.value_or("(none)"));
    auto got = select_build(ordered, c.version);
    if (c.index) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.index);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // With no builds at all, the error depends on whether a version was asked for.
  EXPECT_EQ(select_build({}, std::nullopt).error(), texts::kNoBuilds);
  EXPECT_EQ(select_build({}, "1.0").error(), texts::kVersionNotFound);
}

// The defaults in Case satisfy every condition, and each further row spoils one of them.
TEST(PatchDecision, OnlyFromThePreviousInstalledVersionWithAPublishedDigest) {
  manifest::Build previous = build("1.0", "2024-01-01T00:00:00Z");
  struct Case {
    const char* name;
    std::optional<std::string> patch_url = "https://s/p.zip";
    // Far too short for a real SHA-256 digest, yet the first row takes the patch, so the digest's
    // form isn't judged at this point. A blank one does rule the patch out.
    std::optional<std::string> patch_hash = "sha256:ab";
    std::optional<std::string> installed = "1.0";
    bool has_previous = true;
    bool folder_exists = true;
    std::string selected = "2.0";
    bool patch = true;
  } cases[] = {
      {"all hold"},
      {"no patch url", std::nullopt, "h", "1.0", true, true, "2.0", false},
      {"empty patch url", "", "h", "1.0", true, true, "2.0", false},
      {"no patch digest", "u", std::nullopt, "1.0", true, true, "2.0", false},
      {"blank patch digest", "u", "  ", "1.0", true, true, "2.0", false},
      {"no record", "u", "h", std::nullopt, true, true, "2.0", false},
      {"oldest build selected", "u", "h", "1.0", false, true, "2.0", false},
      {"folder gone", "u", "h", "1.0", true, false, "2.0", false},
      {"installed is older still", "u", "h", "0.9", true, true, "2.0", false},
      {"installed is the selected", "u", "h", "2.0", true, true, "2.0", false},
      {"previous equals selected", "u", "h", "1.0", true, true, "1.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest::Platform p;
    p.patch_url = c.patch_url;
    p.patch_hash = c.patch_hash;
    // A null previous build stands for the oldest build being selected. The facts hold pointers to
    // p and previous, which both outlive the call.
    PatchFacts f{&p, c.selected, c.has_previous ? &previous : nullptr, c.installed,
                 c.folder_exists};
    EXPECT_EQ(takes_patch(f), c.patch);
  }
}

// A full archive keeps the last URL segment only if it ends in .zip, in either case, and otherwise
// becomes game-platform.zip. The query counts as part of the segment, so "build.zip?sig=1" gets
// the generated name. A patch keeps its segment as it stands, query included.
TEST(ArchiveName, LastSegmentOrGeneratedZipName) {
  struct Case {
    const char* url;
    bool patch;
    const char* want;
  } cases[] = {
      {"https://h/files/build.ZIP", false, "build.ZIP"},
      {"https://h/files/build.zip", false, "build.zip"},
      {"https://h/download?id=7", false, "g-linux.zip"},
      {"https://h/files/build.zip?sig=1", false, "g-linux.zip"},
      {"https://h/files/", false, "g-linux.zip"},
      {"build.zip", false, "build.zip"},
      {"https://h/p/patch-2.tar.gz", true, "patch-2.tar.gz"},
      {"https://h/download?id=7", true, "download?id=7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(archive_file_name(c.url, "g", "linux", c.patch), c.want);
  }
}

}  // namespace
}  // namespace quill::download
