#pragma once
// The company manifest compiled into this build, byte for byte as the client firm gave it.
// It is the only source of the product table and the last fallback of the manifest commands.
#include <string_view>

namespace quill::security {

extern const std::string_view BUILTIN_COMPANY_MANIFEST;

}  // namespace quill::security
