// Semantic versions. The input is up to three versions, one per line. Each written back from
// its parts reads as itself; precedence is a total order (reflexive, antisymmetric,
// transitive) that ignores build metadata.
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "updater/semver.h"

namespace {

using quill::fuzz::require;
using quill::updater::SemVer;

// Each line that parses is checked alone first, against a text that text_of puts together from the
// parsed fields, then kept so that all pairs and triples of the kept versions can be compared. A
// line that does not parse is dropped without complaint. Since text_of reads only the fields, a
// parser that loses or tidies up a character fails on the first check.
std::string text_of(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i ? "." : "-") + v.pre[i];
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = quill::fuzz::bytes(data, size);
  std::vector<SemVer> versions;
  // The first round runs even on empty input, so the empty string reaches the parser too.
  for (int i = 0; i < 3 && (i == 0 || !rest.empty()); ++i) {
    const std::string_view line = quill::fuzz::take_until(rest, '\n');
    auto v = quill::updater::parse_semver(line);
    if (!v) continue;
    require(text_of(*v) == line, "a version is written as it was read");
    auto again = quill::updater::parse_semver(text_of(*v));
    require(again && quill::updater::compare(*again, *v) == 0, "a version reads back as itself");
    SemVer bare = *v;
    bare.build.clear();
    require(quill::updater::compare(bare, *v) == 0, "build metadata does not count");
    versions.push_back(std::move(*v));
  }
  for (const auto& a : versions) {
    require(quill::updater::compare(a, a) == 0, "a version equals itself");
    for (const auto& b : versions) {
      // Only signs are compared: results of 2 and -1 would still count as opposite.
      require(sign(quill::updater::compare(a, b)) == -sign(quill::updater::compare(b, a)),
              "precedence is antisymmetric");
      for (const auto& c : versions) {
        if (quill::updater::compare(a, b) <= 0 && quill::updater::compare(b, c) <= 0)
          require(quill::updater::compare(a, c) <= 0, "precedence is transitive");
      }
    }
  }
  return 0;
}
