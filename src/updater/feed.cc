/*
 * Turns the text of an update feed into the release that fits one target. Reading comes in two
 * steps: the text is first checked as a whole into a Feed, which holds the typed fields and the
 * raw document side by side, and the Feed is then consumed to pick the download address and
 * signature. Both public functions take this path; newer_release puts a version comparison between
 * the steps.
 */
#include "updater/feed.h"

#include <map>

#include "updater/texts.h"
#include "util/json/read.h"

namespace quill::updater {
namespace {

struct PlatformEntry {
  std::string url;
  std::string signature;
  static constexpr auto json_record() {
    using json::field;
    return json::record("PlatformEntry", field("url", &PlatformEntry::url),
                        field("signature", &PlatformEntry::signature));
  }
};

struct FeedText {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  static constexpr auto json_record() {
    using json::field;
    return json::record("Release", field("version", &FeedText::version),
                        field("notes", &FeedText::notes), field("pub_date", &FeedText::pub_date),
                        field("platforms", &FeedText::platforms), field("url", &FeedText::url),
                        field("signature", &FeedText::signature));
  }
};

struct Feed {
  FeedText fields;
  nlohmann::json raw;
};

// Everything but the choice of platform, so an older release without our target is no error.
// The page is handed the whole document as well, so it must read whole: a member no field
// takes (a broken text, a lone surrogate escape, nesting past the limit) refuses the feed too.
Result<Feed> read_feed(std::string_view text) {
  auto doc = json::read<FeedText>(text);
  if (!doc) return err(texts::invalid_feed(doc.error()));
  auto raw = json::parse_value(text);
  if (!raw) return err(texts::invalid_feed(raw.error()));
  // newer_release dereferences a second parse of this same string without a test, which holds only
  // because a version that does not parse is refused here.
  if (!parse_semver(doc->version)) return err(texts::invalid_feed_version(doc->version));
  // Both or neither: for_target tests only `url` at the top level and then dereferences
  // `signature` as well.
  if (doc->url.has_value() != doc->signature.has_value())
    return err(texts::invalid_feed("`url` and `signature` go together"));
  return Feed{std::move(*doc), std::move(*raw)};
}

Result<Release> for_target(Feed feed, std::string_view target) {
  FeedText& doc = feed.fields;
  Release r;
  r.version = std::move(doc.version);
  r.notes = std::move(doc.notes);
  r.pub_date = std::move(doc.pub_date);
  // Points into feed.fields, which this function owns by value, so it stays valid until the
  // return.
  const PlatformEntry* entry = nullptr;
  if (doc.platforms) {
    auto it = doc.platforms->find(std::string(target));
    // A `platforms` without this target is not yet an error: the top-level pair gets its turn
    // below.
    if (it != doc.platforms->end()) entry = &it->second;
  }
  if (entry) {
    r.url = entry->url;
    r.signature = entry->signature;
  } else if (doc.url) {
    r.url = std::move(*doc.url);
    r.signature = std::move(*doc.signature);
  } else {
    return err(texts::no_release_for(target));
  }
  r.raw = std::move(feed.raw);
  return r;
}

}  // namespace

Result<Release> parse_release(std::string_view text, std::string_view target) {
  auto doc = read_feed(text);
  if (!doc) return err(doc.error());
  return for_target(std::move(*doc), target);
}

Result<std::optional<Release>> newer_release(std::string_view text, std::string_view current,
                                             std::string_view target) {
  auto running = parse_semver(current);
  if (!running) return err(texts::invalid_current_version(current));
  auto doc = read_feed(text);
  if (!doc) return err(doc.error());
  // With 1.4.0 running, a feed at 1.4.0 or 1.3.9 ends here with an empty optional, even when it
  // lists nothing for the target.
  if (compare(*parse_semver(doc->fields.version), *running) <= 0) return std::optional<Release>();
  auto release = for_target(std::move(*doc), target);
  if (!release) return err(release.error());
  return std::optional<Release>(std::move(*release));
}

}  // namespace quill::updater
