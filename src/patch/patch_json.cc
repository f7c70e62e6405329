/*
 * Turns the text of patch.json into a PatchJson, or into an error for the first thing found wrong.
 * The JSON is parsed whole with a callback that rejects repeated keys, then entry_list reads each
 * of the four lists and string_field each field of an entry. Parser exceptions are caught in
 * parse_patch_json and become its error result.
 */
#include "patch/patch_json.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "patch/texts.h"

namespace quill::patch {
namespace {

using nlohmann::json;

// Thrown from inside the parser callback, as returning false there would just drop the value and
// go on.
struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The default reader keeps the last of two equal keys; a manifest must not be ambiguous.
json parse_without_duplicates(std::string_view text) {
  // One set of keys for each object still open, the innermost last. Two entries of a list may both
  // have filepath, since the first one's set is dropped at its closing brace before the second
  // opens.
  std::vector<std::set<std::string>> seen;
  json::parser_callback_t cb = [&seen](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: seen.emplace_back(); break;
      case json::parse_event_t::object_end: seen.pop_back(); break;
      case json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!seen.back().insert(key).second) throw DuplicateKey(texts::duplicate_field(key));
        break;
      }
      default: break;
    }
    return true;
  };
  return json::parse(text.begin(), text.end(), cb);
}

Result<std::string> string_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return err(texts::missing_field(key));
  if (!it->is_string()) return err(texts::invalid_type(key, "a string"));
  return it->get<std::string>();
}

Result<std::vector<FileEntry>> entry_list(const json& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end()) return err(texts::missing_field(key));
  if (!it->is_array()) return err(texts::invalid_type(key, "an array"));
  std::vector<FileEntry> out;
  for (const json& item : *it) {
    if (!item.is_object()) return err(texts::invalid_type(key, "an array of objects"));
    auto filepath = string_field(item, "filepath");
    if (!filepath) return err(filepath.error());
    auto hash = string_field(item, "hash");
    if (!hash) return err(hash.error());
    auto filetype = string_field(item, "filetype");
    if (!filetype) return err(filetype.error());
    out.push_back({std::move(*filepath), std::move(*hash), std::move(*filetype)});
  }
  return out;
}

}  // namespace

Result<PatchJson> parse_patch_json(std::string_view text) {
  json root;
  try {
    root = parse_without_duplicates(text);
  } catch (const std::exception& e) {
    // Malformed JSON and DuplicateKey both arrive here, and their text becomes the error.
    return err(e.what());
  }
  if (!root.is_object()) return err(std::string(texts::kManifestNotObject));
  PatchJson out;
  struct List {
    const char* key;
    std::vector<FileEntry>* into;
  };
  // The order decides which error is reported when several lists are wrong: deleted is looked at
  // first. An empty array is valid and leaves its list empty.
  for (List list : {List{"deleted", &out.deleted}, List{"added", &out.added},
                    List{"replaced", &out.replaced}, List{"patched", &out.patched}}) {
    auto entries = entry_list(root, list.key);
    if (!entries) return err(entries.error());
    *list.into = std::move(*entries);
  }
  return out;
}

}  // namespace quill::patch
