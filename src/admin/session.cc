// Signing the administrator in and out.
#include "admin/admin_request.h"
#include "admin/commands.h"

namespace quill::admin {

Status admin_login(AdminCredentials& state, const std::string& api_uri, const std::string& email,
                   const std::string& password) {
  // Whatever pair is held plays no part: the given one is checked on its own.
  http::Request req;
  req.url = trim_api_uri(api_uri) + "/admin/fluxmoren/invites";
  req.headers.set("Authorization", admin_basic_authorization(email, password));
  auto res = http::send(req);
  int status = 0;
  if (res) {
    status = res->status;
  } else if (int broken = broken_answer_status(req, res.failure())) {
    status = broken;  // only the status counts; the body is never read
  } else {
    return err(texts::with(texts::kNetworkError, res.error()));
  }
  if (status < 200 || status > 299) return err(std::string(texts::kInvalidCredentials));
  // An address the client took but no URL parser reads binds to nothing: later commands then
  // answer "adminNotAuthed" rather than guess where the pair may go.
  return store_admin_credentials(
      state, AdminPair{email, password, api_address_key(api_uri).value_or("")});
}

Status admin_logout(AdminCredentials& state) { return clear_admin_credentials(state); }

Result<bool> admin_is_authed(AdminCredentials& state) { return has_admin_credentials(state); }

}  // namespace quill::admin
