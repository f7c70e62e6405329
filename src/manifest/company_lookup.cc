/*
 * Answers URL lookups in a company manifest without parsing the same text twice in a row. Each
 * lookup keeps a static slot with the last text and the result worked out from it, and a different
 * text replaces both. Parse errors are kept like answers, so a bad text is not parsed again
 * either.
 */
#include "manifest/company_lookup.h"

#include <map>
#include <memory>
#include <mutex>

#include "manifest/remote.h"
#include "util/json/text_source.h"

namespace quill::manifest {
namespace {

// The answer for the last text asked about. Worked out outside the lock; two threads that miss
// at once both work it out, and either result is the same.
template <class T>
class LastText {
 public:
  // The result of make is reused for equal texts, so it must depend on its argument alone. Callers
  // share ownership and can go on reading a result after another thread has replaced it.
  template <class Make>
  std::shared_ptr<const T> get(std::string_view text, Make make) {
    {
      std::lock_guard lock(mu_);
      // value_ is tested first because text_ starts empty and would otherwise match an empty text
      // before anything was stored.
      if (value_ && text_ == text) return value_;
    }
    auto made = std::make_shared<const T>(make(text));
    std::lock_guard lock(mu_);
    text_ = std::string(text);
    value_ = made;
    return made;
  }

 private:
  std::mutex mu_;
  std::string text_;
  std::shared_ptr<const T> value_;
};

using Urls = Result<std::map<std::string, std::string>>;

}  // namespace

Result<std::optional<std::string>> company_manifest_url(std::string_view text) {
  static LastText<Result<std::optional<std::string>>> last;
  return *last.get(text, [](std::string_view t) -> Result<std::optional<std::string>> {
    auto root = json::parse_value(t);
    if (!root) return err(root.error());
    // A root that is not an object takes end(), so [1] gives no URL rather than an error.
    auto url = root->is_object() ? root->find("manifestUrl") : root->end();
    if (url == root->end() || !url->is_string()) return std::optional<std::string>();
    return std::optional<std::string>(url->get<std::string>());
  });
}

Result<std::optional<std::string>> game_manifest_url(std::string_view company_manifest,
                                                     const std::string& game_id) {
  static LastText<Urls> last;
  auto urls = last.get(company_manifest, [](std::string_view t) { return extract_game_manifest_urls(t); });
  if (!*urls) return err(urls->error());
  auto it = (*urls)->find(game_id);
  if (it == (*urls)->end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

}  // namespace quill::manifest
