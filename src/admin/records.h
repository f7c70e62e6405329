/*
 * Describes the answers to admin requests as plain structs, each with a json_record() that ties
 * JSON keys to members. read_answer uses that description twice: to parse the server's body into
 * the struct, and to write the struct back as the text the page gets. A key string is therefore
 * shared by server and page, and changing one affects both directions. Optional members keep "no
 * value" apart from an empty text, a zero or false.
 */
#pragma once
// The records the game server answers admin requests with. Each is read from the server's
// JSON and written to the page by the same description; the array form must hold every field.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json/record.h"

namespace quill::admin {

// One element of the list that admin_list_invites returns. Only the code itself is mandatory; the
// other members can be without a value, as for an invite that nobody has used yet.
struct InviteCode {
  std::string code;
  std::optional<std::string> game_id;
  std::optional<std::string> assigned_email;
  // Times stay as text and are not parsed, so the page receives them in whatever format the server
  // chose.
  std::optional<std::string> created_at;
  std::optional<std::string> used_at;
  std::optional<std::string> used_by_account_id;
  static constexpr auto json_record() {
    using namespace quill::json;
    // The camelCase keys are the JSON names and the pointers are the C++ members, so a member can
    // be renamed without changing the JSON, but a key cannot.
    return record("InviteCode", field("code", &InviteCode::code),
                  field("gameId", &InviteCode::game_id),
                  field("assignedEmail", &InviteCode::assigned_email),
                  field("createdAt", &InviteCode::created_at), field("usedAt", &InviteCode::used_at),
                  field("usedByAccountId", &InviteCode::used_by_account_id))
        .complete_arrays();
  }
};

// The answer to admin_promote_user. None of its members is optional.
struct PromoteAdminResult {
  std::string email;
  std::string role;
  // A plain bool, so the page receives true or false and not null.
  bool already_admin = false;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("PromoteAdminResult", field("email", &PromoteAdminResult::email),
                  field("role", &PromoteAdminResult::role),
                  field("alreadyAdmin", &PromoteAdminResult::already_admin))
        .complete_arrays();
  }
};

// Here the new invites are bare strings, not InviteCode records, so the page has to list the
// invites to see their details.
struct CreateInvitesResult {
  std::string game_id;
  std::vector<std::string> invites;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("CreateInvitesResult", field("gameId", &CreateInvitesResult::game_id),
                  field("invites", &CreateInvitesResult::invites))
        .complete_arrays();
  }
};

// Read only by admin_get_entitlements. The change commands answer with EntitlementChangeResult,
// which carries a list of the same type.
struct EntitlementListResult {
  std::string email;
  std::vector<std::string> entitlements;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("EntitlementListResult", field("email", &EntitlementListResult::email),
                  field("entitlements", &EntitlementListResult::entitlements))
        .complete_arrays();
  }
};

// Grant and revoke share this type because both go through change_entitlement.
struct EntitlementChangeResult {
  std::string email;
  std::string game_id;
  // Both flags are optional, so each has three states: true, false and not given. Nothing here
  // requires exactly one of them to be set.
  std::optional<bool> granted;
  std::optional<bool> revoked;
  std::vector<std::string> entitlements;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("EntitlementChangeResult", field("email", &EntitlementChangeResult::email),
                  field("gameId", &EntitlementChangeResult::game_id),
                  field("granted", &EntitlementChangeResult::granted),
                  field("revoked", &EntitlementChangeResult::revoked),
                  field("entitlements", &EntitlementChangeResult::entitlements))
        .complete_arrays();
  }
};

// The answer to both the file upload and the re-ingest.
struct CardDataUploadResult {
  // Comes from the body, not from the HTTP status: a 200 answer with success false still reaches
  // the page as a record rather than as an error.
  bool success = false;
  // The counts are optional so that a missing number is not shown as zero.
  std::optional<std::uint32_t> total_cards;
  std::optional<std::uint32_t> inserted_skus;
  std::optional<std::uint32_t> removed_cards;
  std::optional<std::string> message;
  static constexpr auto json_record() {
    using namespace quill::json;
    return record("CardDataUploadResult", field("success", &CardDataUploadResult::success),
                  field("totalCards", &CardDataUploadResult::total_cards),
                  field("insertedSkus", &CardDataUploadResult::inserted_skus),
                  field("removedCards", &CardDataUploadResult::removed_cards),
                  field("message", &CardDataUploadResult::message))
        .complete_arrays();
  }
};

}  // namespace quill::admin
