#pragma once
// What the callback listener answers to one complete request head, apart from sockets so the
// rules can be tried on any bytes.
#include <optional>
#include <string>
#include <string_view>

#include "auth0/texts.h"
#include "util/base/result.h"
#include "util/url/url.h"

namespace quill::auth0 {

struct CallbackVerdict {
  int status = 400;
  std::string_view message = texts::kInvalidRequest;
  std::optional<Result<std::string>> ends;  // set when the listener ends with this request
};

// Only a GET of the callback's own path, carrying the expected state once, ends the listener:
// with its code, or with the provider's error (control characters dropped, 240 characters at
// most).
CallbackVerdict judge_callback_request(std::string_view head, const url::Url& callback,
                                       const std::string& expected_state);

}  // namespace quill::auth0
