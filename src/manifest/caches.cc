// The remote manifests and their in-memory caches. Each cache has its own mutex, held only to
// look up, store or remove: never across a fetch, a wait or a file operation.
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "util/base/lines.h"
#include "manifest/remote.h"
#include "manifest/texts.h"
#include "security/config.h"
#include "security/url_policy.h"
#include "util/base/clock.h"
#include "util/json/text_source.h"

namespace quill::manifest {
namespace {

using Wall = std::chrono::system_clock::time_point;

// The time is taken after the fetch, so an entry's age counts from the arrival of its text.
struct Entry {
  std::string text;
  Wall stored;
};

// A clock set back before the stored time makes the entry stale.
bool fresh(const Entry& e, std::chrono::seconds max_age) {
  Wall now = clock().wall_now();
  // The limit itself is already too old: with a max_age of 60 seconds, an entry aged 59 is fresh
  // and one aged 60 is stale.
  return e.stored <= now && now - e.stored < max_age;
}

std::mutex g_game_mu;
std::unordered_map<std::string, Entry> g_game_cache;

std::mutex g_company_mu;
// A single slot that does not record its URL: while it is fresh, it answers for whichever URL is
// passed.
std::optional<Entry> g_company_cache;

// Lookup, store and removal all build the key here, so they must keep agreeing on its form: g1 and
// en give g1_en.
std::string cache_key(const std::string& game_id, const std::string& language) {
  return game_id + "_" + language;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again: a{lang}b with en becomes aenb and goes on at index 3. The pattern must not be
// empty, or the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A body that is not a JSON object is never cached, saved or handed on as a manifest. Only
// checked, not built: the callers read the text themselves.
Status check_json(const std::string& text) {
  if (Status st = json::check_value(text); !st) return err(texts::fill(texts::kNotJson, st.error()));
  // The text is known to be valid JSON by now, so the first character after whitespace settles its
  // kind: { opens an object, while [ or a quote is refused.
  std::size_t first = text.find_first_not_of(" \n\t\r");
  if (first == std::string::npos || text[first] != '{')
    return err(texts::fill(texts::kNotJson, texts::kNotAnObject));
  return {};
}

}  // namespace

// A fresh cached text is returned without any request. Otherwise the URL is built, fetched,
// checked and stored. Threads that miss together each fetch, and the later store wins. A failure
// stores nothing and leaves a stale entry where it is.
Result<std::string> fetch_remote_game_manifest(const std::string& url_template,
                                               const std::string& game_id,
                                               const std::string& language) {
  const std::string key = cache_key(game_id, language);
  {
    std::lock_guard lock(g_game_mu);
    auto it = g_game_cache.find(key);
    if (it != g_game_cache.end() && fresh(it->second, std::chrono::seconds(kGameCacheSeconds)))
      return it->second.text;
  }

  const bool product = security::is_product_id(game_id);
  std::string url;
  if (product) {
    // A product's template has to pass the URL policy, and the address used is the one the policy
    // hands back. A refusal returns before anything is requested.
    auto checked = security::check_manifest_url(game_id, url_template, language);
    if (!checked) {
      err_line(texts::kPolicyMismatch);
      return err(std::string(texts::kProductLoadFailed));
    }
    url = checked->href();
  } else {
    url = replace_all(url_template, "{lang}", language);
  }

  auto fetched = fetch_with_auth(url, game_id);
  // A failed fetch and an unusable body are folded into one status, so both take the same error
  // path below.
  Status usable = fetched ? check_json(*fetched) : Status(err(fetched.error()));
  if (!usable) {
    const std::string& e = usable.error();
    // These two are recognised by their exact text and passed on unchanged, so the fetch must
    // return precisely these strings for them to reach the caller.
    if (e == texts::kUnauthorized || e == texts::kNoEntitlement) return err(e);
    // For a product the detail stays out of both the log and the result; other games get the id,
    // language and reason.
    if (product) {
      err_line(texts::kSecureRequestFailed);
      return err(std::string(texts::kProductLoadFailed));
    }
    return err(texts::fill(texts::kGameFetchFailed, game_id, language, e));
  }

  {
    std::lock_guard lock(g_game_mu);
    g_game_cache[key] = Entry{*fetched, clock().wall_now()};
  }
  // The cache took its own copy above, so the fetched text can be moved out.
  return std::move(fetched).value();
}

Result<std::string> fetch_remote_company_manifest(const std::string& url) {
  {
    std::lock_guard lock(g_company_mu);
    if (g_company_cache && fresh(*g_company_cache, std::chrono::seconds(kCompanyCacheSeconds)))
      return g_company_cache->text;
  }
  // No game id goes with this request, since the company manifest belongs to no single game.
  auto fetched = fetch_with_auth(url, std::nullopt);
  Status usable = fetched ? check_json(*fetched) : Status(err(fetched.error()));
  if (!usable) return err(texts::fill(texts::kCompanyFetchFailed, usable.error()));
  {
    std::lock_guard lock(g_company_mu);
    g_company_cache = Entry{*fetched, clock().wall_now()};
  }
  return std::move(fetched).value();
}

Result<std::map<std::string, std::string>> extract_game_manifest_urls(std::string_view company_manifest) {
  auto root = json::parse_value(company_manifest);
  if (!root) return err(texts::fill(texts::kCompanyJson, root.error()));
  if (!root->is_object() || !root->contains("games") || !(*root)["games"].is_array())
    return err(std::string(texts::kNoGames));
  std::map<std::string, std::string> urls;
  for (const auto& game : (*root)["games"]) {
    // One malformed entry is skipped rather than failing the whole list; a missing or non-array
    // games key does fail.
    if (!game.is_object()) continue;
    auto id = game.find("gameId");
    auto url = game.find("manifestUrl");
    if (id == game.end() || url == game.end() || !id->is_string() || !url->is_string()) continue;
    // When a gameId occurs twice, the later entry replaces the earlier one.
    urls[id->get<std::string>()] = url->get<std::string>();
  }
  return urls;
}

void invalidate_game_manifest_cache(const std::string& game_id, const std::string& language) {
  std::lock_guard lock(g_game_mu);
  // Only this language's entry goes; erasing a key that is not there does nothing.
  g_game_cache.erase(cache_key(game_id, language));
}

void clear_company_manifest_cache() {
  std::lock_guard lock(g_company_mu);
  g_company_cache.reset();
}

void clear_manifest_caches() {
  // This call releases the company mutex before the game mutex is taken, so the two are never held
  // together.
  clear_company_manifest_cache();
  std::lock_guard lock(g_game_mu);
  g_game_cache.clear();
}

}  // namespace quill::manifest
