/*
 * Builds the product-table error sentences that name a game, as fresh strings; the fixed ones are
 * constants in the header.
 */
#include "security/texts.h"

namespace quill::security::texts {

// A literal and a string_view cannot be joined with `+`, hence the std::string copy of the id.
std::string manifest_url_invalid(std::string_view game_id) {
  return "Bundled manifest URL for " + std::string(game_id) + " is invalid";
}

std::string manifest_url_outside(std::string_view game_id) {
  return "Bundled manifest URL for " + std::string(game_id) +
         " is outside its trusted launcher endpoint";
}

std::string invalid_languages(std::string_view game_id) {
  return "Bundled Quillmere product " + std::string(game_id) + " has invalid languages";
}

std::string must_require(std::string_view game_id, std::string_view entitlement) {
  return "Bundled Quillmere product " + std::string(game_id) + " must require " +
         std::string(entitlement);
}

}  // namespace quill::security::texts
