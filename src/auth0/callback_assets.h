#pragma once
// The result page's logo and fonts, in standard base64 with padding, ready for data URLs.
#include <string_view>

namespace quill::auth0 {

std::string_view logo_png_base64();
std::string_view font_400_woff2_base64();
std::string_view font_700_woff2_base64();

}  // namespace quill::auth0
