#pragma once
// What every admin command shares: the held sign-in, the Basic value, the address rules and
// one request/answer exchange with the game server.
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_credentials.h"
#include "admin/texts.h"
#include "util/base/result.h"
#include "util/http/client.h"
#include "util/json/json.h"

namespace quill::admin {

// A copy of the held pair for a request to `api_uri`; "adminNotAuthed" when signed out or when
// the pair was proven against another API address, "Lock error: ..." when poisoned.
Result<AdminPair> read_admin_credentials(AdminCredentials& state, std::string_view api_uri);

// Replaces or discards the held pair, or tells whether one is held; all fail on a poisoned lock.
Status store_admin_credentials(AdminCredentials& state, AdminPair pair);
Status clear_admin_credentials(AdminCredentials& state);
Result<bool> has_admin_credentials(AdminCredentials& state);

// "Basic " and the Base64 of "email:password", neither trimmed nor checked.
std::string admin_basic_authorization(std::string_view email, std::string_view password);

// The page's address with every trailing '/' removed.
std::string trim_api_uri(std::string_view api_uri);

// The trimmed address in its WHATWG serialisation, so "HTTP://Host:80/api/" and "http://host/api"
// name one server; nothing when it is no absolute URL.
std::optional<std::string> api_address_key(std::string_view api_uri);

// Every byte but ASCII letters, digits and - . _ ~ as %XY (upper-case hex).
std::string encode_query_value(std::string_view value);


// The status of an answer whose body broke off, or 0 when no answer came at all.
int broken_answer_status(const http::Request& req, const http::Failure& f);

// Sends the request and returns the body of a 2xx answer. Otherwise: "Network error: ...",
// "<prefix> failed (<status>): <body>", or "Invalid response: ..." when a 2xx body broke off.
Result<std::string> send_admin_request(const http::Request& req, std::string_view failure_prefix);

// A 2xx body read as the command's record and written back for the page.
template <class T>
Result<std::string> read_answer(std::string_view body) {
  auto parsed = json::read<T>(body);
  if (!parsed) return err(texts::with(texts::kInvalidResponse,
                                      texts::with(texts::kDecodingBody, parsed.error())));
  return json::write(*parsed);
}

// Steps shared by the JSON admin commands: credentials first, then one request whose 2xx
// answer must be a T. `path` follows the trimmed address; `json_body`, when not empty, is sent.
template <class T>
Result<std::string> admin_json_request(AdminCredentials& state, std::string_view api_uri,
                                       std::string_view path, std::string json_body,
                                       std::string_view failure_prefix) {
  auto pair = read_admin_credentials(state, api_uri);
  if (!pair) return err(pair.error());
  http::Request req;
  req.url = trim_api_uri(api_uri) + std::string(path);
  req.headers.set("Authorization", admin_basic_authorization(pair->email, pair->password));
  if (!json_body.empty()) req.json(std::move(json_body));
  auto body = send_admin_request(req, failure_prefix);
  if (!body) return err(body.error());
  return read_answer<T>(*body);
}

}  // namespace quill::admin
