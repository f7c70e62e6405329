/*
 * Answers the admin requests of the fake game server and the catalogue re-ingest request of the
 * products server. Game server routes go through guarded(), which checks Basic credentials against
 * the admin list before the route's own code runs; the product route reads entitlements from a
 * bearer token instead. Admins, invites, entitlements and the upload count are kept in memory
 * under mu_, while passwords and new invite codes pass through hooks_ to the owner of the
 * accounts. The game server's handlers hold a pointer to this object, so it must outlive their
 * work.
 */
#include "fakes/firm_admin.h"

#include <algorithm>
#include <cstdio>

#include "fakes/firm_catalogue.h"
#include "util/base/encoding.h"

namespace quill::fakes {
namespace {

using nlohmann::json;

// Seeds admins_ and is reported by describe(), so a test can read the credentials from there.
constexpr const char* kAdminEmail = "root@emberwick.example.test";
constexpr const char* kAdminPassword = "ember-admin-9";

void answer_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void answer_text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain");
}

// The -1 marks a character that is no hex digit; query_value() tests for it before it combines two
// digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One query parameter, percent-decoded ('+' stays '+', as the launcher encodes spaces as %20).
std::optional<std::string> query_value(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  // The <= lets an empty query, or one that ends in '&', make a last pass with an empty pair, as
  // substr() accepts a start equal to the size. The first pair with a matching name wins, and
  // names are compared undecoded.
  while (at <= query.size()) {
    std::size_t amp = query.find('&', at);
    std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      // A name without '=' gives an empty value; nullopt is kept for a name that does not occur.
      std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1), out;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        // In "a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a space, and k skips past both. An
        // escape that is cut short or has other characters is copied as it stands.
        if (raw[k] == '%' && k + 2 < raw.size() && hex(raw[k + 1]) >= 0 && hex(raw[k + 2]) >= 0) {
          out += char(hex(raw[k + 1]) * 16 + hex(raw[k + 2]));
          k += 2;
        } else {
          out += raw[k];
        }
      }
      return out;
    }
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return std::nullopt;
}

std::optional<json> json_body(const RecordedRequest& r) {
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

// Treats a missing key and a value of another type alike, so a gameId of 5 is refused just as an
// absent one is.
std::string text_of(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

std::optional<json> jwt_payload(const std::string& token) {
  // The payload is the middle part: in "aa.bb.cc" the dots are at 2 and 5, so two characters are
  // taken from 3. Without any dot, first + 1 wraps to 0, which is harmless because the next line
  // tests first.
  auto first = token.find('.'), second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  auto bytes = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!bytes) return std::nullopt;
  json payload = json::parse(*bytes, nullptr, false);
  if (!payload.is_object()) return std::nullopt;
  return payload;
}

}  // namespace

FirmAdmin::FirmAdmin(Hooks hooks) : hooks_(std::move(hooks)) {
  admins_[kAdminEmail] = kAdminPassword;
  invites_ = {{"EMBER-USED1", "harrowgate", "old@emberwick.example.test", "2026-11-02T09:00:00Z",
               "2026-11-03T10:00:00Z", "acct-0001"},
              {"EMBER-OPEN1", "harrowgate", "", "2026-11-05T09:00:00Z", "", ""}};
}

// Gives the status to refuse with, or nullopt when the request may go on.
std::optional<int> FirmAdmin::refusal(const RecordedRequest& r) const {
  auto h = r.header("authorization");
  if (!h || h->rfind("Basic ", 0) != 0) return 401;
  auto decoded = base64_decode(h->substr(6));
  if (!decoded) return 401;
  // Split at the first colon, so a password may contain colons itself: "a:b:c" is user "a" with
  // password "b:c".
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return 401;
  std::lock_guard lock(mu_);
  auto it = admins_.find(decoded->substr(0, colon));
  // An e-mail address outside the admin list gives 403 if the game server has an account for it
  // and 401 if it does not.
  if (it == admins_.end()) return hooks_.password_of(decoded->substr(0, colon)) ? 403 : 401;
  if (it->second != decoded->substr(colon + 1)) return 401;
  return std::nullopt;
}

void FirmAdmin::guarded(LoopbackServer& s, const std::string& method, const std::string& path,
                        std::function<void(const RecordedRequest&, httplib::Response&)> body) {
  // refusal() has released mu_ by the time it returns, so body can take the lock itself.
  s.on(method, path, [this, body](const RecordedRequest& r, httplib::Response& res) {
    if (auto status = refusal(r))
      return answer_text(res, *status, *status == 401 ? "Admin credentials required." : "Not an admin.");
    body(r, res);
  });
}

void FirmAdmin::serve_game_server(LoopbackServer& games) {
  const std::string base = "/admin/fluxmoren";
  guarded(games, "GET", base + "/invites", [this](const RecordedRequest& r, httplib::Response& res) {
    const std::string game = query_value(r.query, "gameId").value_or("");
    const bool used_too = query_value(r.query, "includeUsed") == "true";
    json list = json::array();
    std::lock_guard lock(mu_);
    for (const Invite& i : invites_) {
      // A missing gameId was turned into "", which does not match the seeded invites. For
      // "harrowgate" the seed gives one open code, and also the used one when includeUsed is
      // exactly "true".
      if (i.game_id != game || (!used_too && !i.used_at.empty())) continue;
      auto text = [](const std::string& s) { return s.empty() ? json() : json(s); };
      list.push_back({{"code", i.code}, {"gameId", i.game_id}, {"assignedEmail", text(i.assigned_email)},
                      {"createdAt", text(i.created_at)}, {"usedAt", text(i.used_at)},
                      {"usedByAccountId", text(i.used_by)}});
    }
    answer_json(res, 200, list);
  });

  guarded(games, "POST", base + "/invites", [this](const RecordedRequest& r, httplib::Response& res) {
    auto body = json_body(r);
    // On a missing key, operator[] adds a null to this local copy, so the type tests fail and
    // nothing throws. Negative numbers and fractions are not unsigned and stop here, while 0 gets
    // as far as the range check.
    if (!body || !(*body)["count"].is_number_unsigned() || !(*body)["gameId"].is_string())
      return answer_text(res, 400, "count and gameId are required.");
    const auto count = (*body)["count"].get<unsigned long long>();
    const std::string game = (*body)["gameId"];
    if (count < 1 || count > 25) return answer_text(res, 400, "Between 1 and 25 codes at a time.");
    json codes = json::array();
    std::vector<std::string> made;
    {
      std::lock_guard lock(mu_);
      for (unsigned long long n = 0; n < count; ++n) {
        char code[32];
        // The 3 is a minimum width: 7 gives EMBER-N007 and 1000 gives EMBER-N1000. The counter
        // goes up under mu_, so parallel requests get different codes.
        std::snprintf(code, sizeof code, "EMBER-N%03d", next_code_++);
        invites_.push_back({code, game, "", "2026-12-19T12:00:00Z", "", ""});
        made.push_back(code);
        codes.push_back(code);
      }
    }
    // Runs after the block above has released mu_, so the hook's own lock is not taken inside this
    // one.
    for (const auto& code : made) hooks_.add_invite(code);
    answer_json(res, 200, {{"gameId", game}, {"invites", codes}});
  });

  guarded(games, "POST", base + "/admins/promote", [this](const RecordedRequest& r, httplib::Response& res) {
    auto body = json_body(r);
    const std::string email = body ? text_of(*body, "email") : "";
    auto password = hooks_.password_of(email);
    std::lock_guard lock(mu_);
    // An existing admin needs no player account, so promoting one again succeeds even if
    // password_of() finds nothing. A new admin gets a copy of the account's password.
    const bool already = admins_.count(email) > 0;
    if (!already && !password) return answer_text(res, 404, "No account with that e-mail address.");
    if (!already) admins_[email] = *password;
    answer_json(res, 200, {{"email", email}, {"role", "admin"}, {"alreadyAdmin", already}});
  });

  guarded(games, "GET", base + "/entitlements", [this](const RecordedRequest& r, httplib::Response& res) {
    const std::string email = query_value(r.query, "email").value_or("");
    if (!hooks_.password_of(email)) return answer_text(res, 404, "No account with that e-mail address.");
    std::lock_guard lock(mu_);
    // operator[] adds an empty list for an account without entitlements, so even this read changes
    // the map and needs the lock.
    answer_json(res, 200, {{"email", email}, {"entitlements", entitlements_[email]}});
  });

  for (const bool grant : {true, false}) {
    guarded(games, "POST", base + (grant ? "/entitlements/grant" : "/entitlements/revoke"),
            [this, grant](const RecordedRequest& r, httplib::Response& res) {
              auto body = json_body(r);
              const std::string email = body ? text_of(*body, "email") : "";
              const std::string game = body ? text_of(*body, "gameId") : "";
              if (!hooks_.password_of(email)) return answer_text(res, 404, "No account with that e-mail address.");
              if (game.empty()) return answer_text(res, 400, "gameId is required.");
              std::lock_guard lock(mu_);
              auto& names = entitlements_[email];
              auto it = std::find(names.begin(), names.end(), game);
              // Repeating a grant or a revoke leaves the list as it is and still answers with
              // success, so names holds no duplicates.
              if (grant && it == names.end()) names.push_back(game);
              if (!grant && it != names.end()) names.erase(it);
              json out = {{"email", email}, {"gameId", game}};
              out[grant ? "granted" : "revoked"] = true;
              out["entitlements"] = names;
              answer_json(res, 200, out);
            });
  }

  guarded(games, "POST", base + "/card-data", [this](const RecordedRequest& r, httplib::Response& res) {
    const RecordedPart* file = nullptr;
    bool partial = false;
    for (const auto& p : r.parts) {
      if (p.name == "file") file = &p;
      if (p.name == "partialUpdate") partial = p.content == "true";
    }
    if (!file) return answer_text(res, 400, "A file part is required.");
    // Three lines that each end in a newline, the column names among them, give rows = 3 and cards
    // = 2. Content without a newline gives 0, not -1.
    const auto rows = std::count(file->content.begin(), file->content.end(), '\n');
    const long cards = rows > 0 ? long(rows) - 1 : 0;  // the first line names the columns
    std::lock_guard lock(mu_);
    ++uploads_;
    answer_json(res, 200, {{"success", true},
                           {"totalCards", cards},
                           {"insertedSkus", cards},
                           {"removedCards", partial ? 0 : 1},
                           {"message", file->file_name + (partial ? " merged" : " replaced the catalogue")}});
  });
}

void FirmAdmin::serve_products(LoopbackServer& products, std::string entitlement_claim) {
  products.on("POST", "/admin/quillmere/card-data/reingest",
              [claim = std::move(entitlement_claim)](const RecordedRequest& r, httplib::Response& res) {
                auto h = r.header("authorization");
                if (!h || h->rfind("Bearer ", 0) != 0) return answer_text(res, 401, "unauthorized");
                // The provider signed it; this server only reads what it grants.
                auto payload = jwt_payload(h->substr(7));
                if (!payload) return answer_text(res, 401, "unauthorized");
                // value() throws when called on something that is not an object, so each level is
                // tested before the next is read. A missing claim becomes null and ends in the
                // 403.
                const json grants = payload->value(claim, json());
                const json group = grants.is_object() ? grants.value("quillmereVarnholtPublic", json()) : json();
                // Only the JSON value true passes; the string "true" and the number 1 compare
                // unequal to it.
                if (!group.is_object() || group.value("cardUpload", json()) != json(true))
                  return answer_text(res, 403, "forbidden");
                answer_json(res, 200, {{"success", true},
                                       {"totalCards", firm_catalogue().cards.size()},
                                       {"insertedSkus", 12},
                                       {"removedCards", 0}, {"message", "Catalog re-ingested"}});
              });
}

nlohmann::json FirmAdmin::describe() const {
  std::lock_guard lock(mu_);
  // Names just the seeded admin, not those promoted later. uploads counts the card-data requests
  // that carried a file.
  return {{"admins", {{{"email", kAdminEmail}, {"password", kAdminPassword}}}}, {"uploads", uploads_}};
}

}  // namespace quill::fakes
