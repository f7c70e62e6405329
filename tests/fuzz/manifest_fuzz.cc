// Manifest records and their dates. A company manifest or the builds view of a game manifest
// written out reads back the same; a date read, written plainly, reads back as the same instant,
// and a date the strict form takes the lenient form takes alike.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "fuzz/fuzz.h"
#include "manifest/records/company_manifest.h"
#include "manifest/records/game_manifest.h"
#include "util/base/time.h"
#include "util/json/write.h"

namespace {

using quill::fuzz::require;
using Instant = std::chrono::system_clock::time_point;

// Splits the instant into whole seconds and a nanosecond remainder, then prints both as UTC with
// nine fraction digits, so no precision down to a nanosecond is lost before the text is parsed
// again.
std::string plain_rfc3339(Instant t) {
  const auto since = t.time_since_epoch();
  // Rounds down, not toward zero, so the remainder stays between 0 and 999999999 for instants
  // before 1970 too. Half a second before the epoch gives secs = -1 and nanos = 500000000, printed
  // as 1969-12-31T23:59:59.500000000Z.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const time_t whole = static_cast<time_t>(secs.count());
  tm parts{};
  gmtime_r(&whole, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long long>(nanos));
  return text;
}

// The rule runs one way: a text the strict parser takes must give the lenient one the same
// instant, while a text only the lenient one takes is fine.
void check_date(std::string_view text) {
  auto lenient = quill::parse_rfc3339(text);
  if (auto strict = quill::parse_rfc3339_strict(text))
    require(lenient && *lenient == *strict, "a strict date reads the same leniently");
  // Stands after the strict check, so a text that only the strict parser takes has already
  // aborted.
  if (!lenient) return;
  const std::string plain = plain_rfc3339(*lenient);
  auto again = quill::parse_rfc3339_strict(plain);
  require(again && *again == *lenient, "a date written plainly reads back as the same instant");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = quill::fuzz::bytes(data, size);
  // Longer inputs skip the date check but still reach the manifest readers below.
  if (size <= 64) check_date(in);

  if (auto company = quill::manifest::deserialize_company_manifest(in)) {
    const std::string out = quill::json::write(*company);
    // Compares the two written texts, not the input, whose spacing may differ.
    auto back = quill::manifest::deserialize_company_manifest(out);
    require(back && quill::json::write(*back) == out, "a company manifest reads back");
  }
  if (auto builds = quill::manifest::deserialize_game_manifest_version_data(in)) {
    const std::string out = quill::json::write(*builds);
    auto back = quill::manifest::deserialize_game_manifest_version_data(out);
    require(back && quill::json::write(*back) == out, "a game manifest's builds read back");
  }
  if (auto game = quill::manifest::deserialize_game_manifest(in)) {
    for (const auto& build : game->builds) {
      const std::string plain = plain_rfc3339(build.released);
      auto again = quill::parse_rfc3339(plain);
      require(again && *again == build.released, "a build's release date reads back");
    }
  }
  return 0;
}
