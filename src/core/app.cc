/*
 * Forwards events and open requests to the handle's two shared objects, returning a fixed error
 * text when the one needed is null.
 */
#include "core/app.h"

#include "core/texts.h"

namespace quill::core {

Status AppHandle::emit(std::string_view event, std::string payload_json) const {
  if (!events) return err(std::string(texts::kNoEventChannel));
  return events->emit(event, std::move(payload_json));
}

Result<int> AppHandle::open(const std::string& url_or_path) const {
  if (!opener) return err(std::string(texts::kNoOpener));
  return opener->open(url_or_path);
}

}  // namespace quill::core
