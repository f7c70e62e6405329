#pragma once
// Bodies of the admin console's commands, each named after its command. Records come back
// already written as JSON text; Status means the page receives null.
#include <cstdint>
#include <string>

#include "admin/admin_credentials.h"
#include "util/base/result.h"

namespace quill::admin {

// Sign-in: proves the pair once against the server, then keeps it in memory.
Status admin_login(AdminCredentials& state, const std::string& api_uri, const std::string& email,
                   const std::string& password);
Status admin_logout(AdminCredentials& state);
Result<bool> admin_is_authed(AdminCredentials& state);

// PromoteAdminResult.
Result<std::string> admin_promote_user(AdminCredentials& state, const std::string& api_uri,
                                       const std::string& email);
// A JSON array of InviteCode.
Result<std::string> admin_list_invites(AdminCredentials& state, const std::string& api_uri,
                                       const std::string& game_id, bool include_used);
// CreateInvitesResult.
Result<std::string> admin_create_invites(AdminCredentials& state, const std::string& api_uri,
                                         const std::string& game_id, std::uint32_t count);
// EntitlementListResult.
Result<std::string> admin_get_entitlements(AdminCredentials& state, const std::string& api_uri,
                                           const std::string& email);
// EntitlementChangeResult.
Result<std::string> admin_grant_entitlement(AdminCredentials& state, const std::string& api_uri,
                                            const std::string& email, const std::string& game_id);
Result<std::string> admin_revoke_entitlement(AdminCredentials& state, const std::string& api_uri,
                                             const std::string& email, const std::string& game_id);
// CardDataUploadResult. Sends only a regular file that the file dialog returned in this run.
Result<std::string> admin_upload_card_data(AdminCredentials& state, const std::string& api_uri,
                                           const std::string& file_path, bool partial_update);
// CardDataUploadResult; uses the Auth0 session's ID token, not the admin sign-in.
Result<std::string> admin_reingest_quillmere_card_data(const std::string& api_uri,
                                                       const std::string& auth_game_id);

// The name the uploaded file goes under: the path's last component (both '/' and '\\'
// separate), or "card_data.csv" when it has no usable one.
std::string upload_file_name(const std::string& file_path);

// The ID token of the game's Auth0 session that grants "cardUpload". Blocking.
Result<std::string> check_card_data_access_blocking(std::string game_id);

}  // namespace quill::admin
