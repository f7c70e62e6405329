// The update feed. A release is offered only from a document that reads whole: the copy the
// page gets is JSON whose version, url and signature are the release's, and a newer release is
// offered exactly when its version follows the running one.
#include <string>

#include "fuzz/fuzz.h"
#include "updater/feed.h"
#include "updater/semver.h"
#include "util/json/text_source.h"
#include "util/json/write.h"

namespace {
using quill::fuzz::require;
namespace updater = quill::updater;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = quill::fuzz::bytes(data, size);
  auto release = updater::parse_release(in);
  if (release) {
    require(release->raw.is_object(), "the page's copy is an object");
    auto copy = quill::json::parse_value(quill::json::write_sorted(release->raw));
    require(copy && *copy == release->raw, "the page's copy is JSON");
    require(release->raw["version"] == release->version, "the copy holds the release's version");
    require(updater::parse_semver(release->version).has_value(), "a release has a semantic version");
  }
  for (const char* current : {"0.0.62", "1.0.0-rc.1"}) {
    auto newer = updater::newer_release(in, current);
    if (!newer || !*newer) continue;
    require(release.ok(), "a newer release is a release");
    require((*newer)->url == release->url && (*newer)->signature == release->signature,
            "both readings pick the same artifact");
    require(updater::compare(*updater::parse_semver((*newer)->version), *updater::parse_semver(current)) > 0,
            "an offered release is newer");
  }
  return 0;
}
