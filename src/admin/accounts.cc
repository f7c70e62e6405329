// Promotion, invite codes and entitlements: one JSON admin request each.
#include <nlohmann/json.hpp>

#include "admin/admin_request.h"
#include "admin/commands.h"
#include "admin/records.h"

namespace quill::admin {
namespace {

// Request bodies go out compact with their keys in ascending order.
std::string body_of(const nlohmann::json& object) { return json::write_sorted(object); }

// Serves both grant and revoke, which differ only in path and failure prefix; the body and the
// record type read from the answer are the same. For game "g1" the body holds the two keys "email"
// and "gameId", in that order.
Result<std::string> change_entitlement(AdminCredentials& state, const std::string& api_uri,
                                       const std::string& email, const std::string& game_id,
                                       std::string_view path, std::string_view failure_prefix) {
  return admin_json_request<EntitlementChangeResult>(
      state, api_uri, path, body_of({{"email", email}, {"gameId", game_id}}), failure_prefix);
}

}  // namespace

Result<std::string> admin_promote_user(AdminCredentials& state, const std::string& api_uri,
                                       const std::string& email) {
  // The email travels in the JSON body, so unlike the query parameters below it needs no
  // percent-encoding.
  return admin_json_request<PromoteAdminResult>(state, api_uri, "/admin/fluxmoren/admins/promote",
                                                body_of({{"email", email}}), texts::kPromote);
}

Result<std::string> admin_list_invites(AdminCredentials& state, const std::string& api_uri,
                                       const std::string& game_id, bool include_used) {
  // The id is encoded so that its own '&' or '=' cannot start another parameter: "a&b" goes out as
  // "a%26b".
  std::string path = "/admin/fluxmoren/invites?gameId=" + encode_query_value(game_id);
  // Appending with '&' relies on gameId having opened the query already. When the flag is false
  // the parameter is left out rather than sent as "false".
  if (include_used) path += "&includeUsed=true";
  // The empty body makes admin_json_request attach no JSON. The answer has to be a list of
  // InviteCode, not a single record.
  return admin_json_request<std::vector<InviteCode>>(state, api_uri, path, "",
                                                     texts::kListInvites);
}

Result<std::string> admin_create_invites(AdminCredentials& state, const std::string& api_uri,
                                         const std::string& game_id, std::uint32_t count) {
  // For count 3 and game "g1" the body is {"count":3,"gameId":"g1"}. The count is passed on
  // unchecked, zero included.
  return admin_json_request<CreateInvitesResult>(state, api_uri, "/admin/fluxmoren/invites",
                                                 body_of({{"count", count}, {"gameId", game_id}}),
                                                 texts::kCreateInvites);
}

Result<std::string> admin_get_entitlements(AdminCredentials& state, const std::string& api_uri,
                                           const std::string& email) {
  // Encoding matters for emails with a plus sign, which many servers read as a space in a query;
  // it goes out as "%2B".
  return admin_json_request<EntitlementListResult>(
      state, api_uri, "/admin/fluxmoren/entitlements?email=" + encode_query_value(email), "",
      texts::kGetEntitlements);
}

Result<std::string> admin_grant_entitlement(AdminCredentials& state, const std::string& api_uri,
                                            const std::string& email, const std::string& game_id) {
  // Shares its body and answer type with revoke, so a change to either belongs in
  // change_entitlement.
  return change_entitlement(state, api_uri, email, game_id, "/admin/fluxmoren/entitlements/grant",
                            texts::kGrantEntitlement);
}

Result<std::string> admin_revoke_entitlement(AdminCredentials& state, const std::string& api_uri,
                                             const std::string& email, const std::string& game_id) {
  // The path alone tells the server to revoke; the body is the same as for a grant.
  return change_entitlement(state, api_uri, email, game_id, "/admin/fluxmoren/entitlements/revoke",
                            texts::kRevokeEntitlement);
}

}  // namespace quill::admin
