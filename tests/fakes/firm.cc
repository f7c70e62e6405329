/*
 * Builds a client firm out of loopback servers that a launcher can sign in to and download games
 * from. The constructor reads the compiled-in manifest, creates the identity provider and the
 * servers, seeds accounts and invites, then registers routes whose handlers run later and share
 * the account maps under mu_. The game and product routes render each manifest once and send the
 * matching archives through streams_. The print-and-play part is made last, on top of the game and
 * product servers, and is given hooks to reach the accounts. A caller learns from describe() which
 * host and port lead to which local port.
 */
#include "fakes/firm.h"

#include <stdexcept>
#include <vector>

#include "fakes/test_certs.h"
#include "security/builtin_manifest.h"
#include "util/base/encoding.h"
#include "util/base/random.h"
#include "util/url/url.h"

namespace quill::fakes {
namespace {

using nlohmann::json;

// The last two fields have defaults, so an entry with just a version and a date, such as 1.0.0 of
// tidewalk, is delivered paced and carries its true digest.
struct Version {
  std::string version, released;
  Delivery delivery = Delivery::paced;
  bool wrong_digest = false;
};

// The id is part of the routes: "tidewalk" has its manifest at
// /launcher/manifest/tidewalk_en.json. For a product it must also equal a gameId in the
// compiled-in manifest, or construction throws.
struct Game {
  std::string id, name;
  std::vector<Version> versions;  // newest first
};

// The firm's own games. Only English manifests exist, so a page asking for another language
// falls back.
const std::vector<Game>& firm_games() {
  static const std::vector<Game> games = {
      {"tidewalk", "Tidewalk",
       {{"1.1.0", "2026-11-20T10:00:00Z"}, {"1.0.0", "2026-10-02T09:30:00Z"}}},
      {"cinder-vale", "Cinder Vale", {{"2.0.0", "2026-09-14T12:00:00Z"}}},
      {"lumen-drift", "Lumen Drift", {{"0.3.0", "2026-08-01T08:00:00Z"}}},
      {"harrowgate", "Harrowgate", {{"1.0.0", "2026-07-07T07:00:00Z"}}},
  };
  return games;
}

// The products: the production client installs and plays, the development client's build never
// finishes (for a cancel), and the internal client's build does not match its digest.
const std::vector<Game>& product_games() {
  static const std::vector<Game> games = {
      {"quillmere-prod", "Quillmere Varnholt",
       {{"1.1.0", "2026-12-01T10:00:00Z"}, {"1.0.0", "2026-11-01T10:00:00Z"}}},
      {"quillmere-dev", "Quillmere Varnholt (Dev)",
       {{"0.9.0", "2026-12-02T10:00:00Z", Delivery::trickle}}},
      {"quillmere-internal", "Quillmere Varnholt (Internal)",
       {{"0.8.0", "2026-12-03T10:00:00Z", Delivery::paced, true}}},
  };
  return games;
}

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Throws instead of returning an empty value, so an unusable manifest URL ends the construction of
// the firm at once and does not show up later as a route that nothing matches.
url::Url must_parse(const std::string& text) {
  auto u = url::Url::parse(text);
  if (!u) throw std::runtime_error("the compiled-in manifest names an unusable URL: " + text);
  return *u;
}

// Each search resumes behind the inserted text, so the loop ends even if lang itself held the key.
// In "/m/{lang}.json" with "en" the key is found at 3, the text becomes "/m/en.json" and the
// search goes on from 5.
std::string replace_lang(std::string s, const std::string& lang) {
  const std::string key = "{lang}";
  for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + lang.size()))
    s.replace(at, key.size(), lang);
  return s;
}

void answer_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// builds must already hold every version of g, because at() throws on a missing one. The download
// path written here must stay the same as the one that serve_firm_games() and serve_products()
// register, or the manifest would point at nothing.
json manifest_json(const Game& g, const std::string& base_url, const std::string& notes_base,
                   const std::map<std::string, FirmBuild>& builds) {
  json list = json::array();
  for (const Version& v : g.versions) {
    const FirmBuild& b = builds.at(v.version);
    // The wrong digest is a real SHA-256 of other bytes, so it is well formed and the mismatch
    // only shows once the downloaded archive is hashed.
    std::string digest = v.wrong_digest ? "sha256:" + hex_lower(sha256("not this build")) : b.digest;
    list.push_back({{"version", v.version},
                    {"released", v.released},
                    {"releaseNotesUrl", notes_base + "/notes/" + g.id + "/" + v.version},
                    {"platforms",
                     {{"linux",
                       {{"method", "zip"},
                        {"fullUrl", base_url + "/launcher/download/" + g.id + "/linux/" + v.version},
                        {"executable", "bin/game"},
                        {"hash", digest}}}}}});
  }
  return {{"game", g.name}, {"builds", list}};
}

// Empty when the header is missing, has another scheme or holds nothing after the seven characters
// of "Bearer ". The product routes only ask whether there is a token, while /auth/player looks it
// up in tokens_.
std::optional<std::string> bearer(const RecordedRequest& r) {
  auto h = r.header("authorization");
  if (!h || h->rfind("Bearer ", 0) != 0 || h->size() == 7) return std::nullopt;
  return h->substr(7);
}

}  // namespace

LoopbackFirm::LoopbackFirm(Options options) : options_(std::move(options)) {
  const json builtin = json::parse(security::BUILTIN_COMPANY_MANIFEST);
  const json& auth0 = builtin.at("auth").at("auth0");
  FakeIdp::Options idp;
  idp.host = auth0.at("domain").get<std::string>();
  idp.client_id = auth0.at("clientId").get<std::string>();
  idp.entitlement_claim = auth0.at("entitlementClaim").get<std::string>();
  idp.lifetime = options_.lifetime;
  // idp is copied, not moved, because its entitlement_claim is needed again for FirmPlay below.
  idp_ = std::make_unique<FakeIdp>(idp);
  FakeIdp::Account player;
  player.sub = "auth0|wren";
  player.email = "wren@pellucine.example.test";
  player.nickname = "Wren Halloway";
  player.entitlements = {{"quillmereVarnholtPublic", {{"grantAccess", true}, {"dev_access", true}}}};
  idp_->set_account(player);

  games_ = std::make_unique<LoopbackServer>(LoopbackServer::Options{.lifetime = options_.lifetime});
  products_ = std::make_unique<LoopbackServer>(
      LoopbackServer::Options{.https = true, .lifetime = options_.lifetime});
  control_ = std::make_unique<LoopbackServer>(LoopbackServer::Options{.lifetime = options_.lifetime});

  // Seeded before serve_accounts() registers the routes that use these maps, so no lock is needed
  // here. describe() repeats this account literally, so both places must change together.
  passwords_["ada@emberwick.example.test"] = "lantern-42";
  invites_ = {"EMBER-7Q2K", "EMBER-9XJ4"};

  serve_firm_games();
  serve_accounts();
  serve_products();
  serve_control();

  FirmPlay::Hooks hooks;
  // The hooks return copies made under mu_, so the caller can use a result without holding a lock.
  // An unknown token or e-mail gives nullopt.
  hooks.player_of = [this](const std::string& token) -> std::optional<std::string> {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(token);
    return it == tokens_.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  hooks.password_of = [this](const std::string& email) -> std::optional<std::string> {
    std::lock_guard lock(mu_);
    auto it = passwords_.find(email);
    return it == passwords_.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  hooks.add_invite = [this](const std::string& code) {
    std::lock_guard lock(mu_);
    invites_.insert(code);
  };
  play_ = std::make_unique<FirmPlay>(*games_, *products_, idp.entitlement_claim, std::move(hooks),
                                     options_.lifetime);
}

// Members are destroyed in reverse order, so mu_ and the account maps would go before the servers
// whose handlers use them. stop() has to end those handlers first.
LoopbackFirm::~LoopbackFirm() { stop(); }

void LoopbackFirm::stop() {
  streams_.stop();  // paused answers end first, so the servers' workers can finish
  if (play_) play_->stop();  // its front passes connections on to the game server
  if (games_) games_->stop();
  if (products_) products_->stop();
  if (control_) control_->stop();
  if (idp_) idp_->server().stop();
}

void LoopbackFirm::serve_firm_games() {
  const std::string base = std::string("http://") + kFirmGamesHost;
  for (const Game& g : firm_games()) {
    // Held by shared_ptr because the download handlers outlive this call. Each captures the
    // pointer, so the versions of a game share one map, and the archive sent is the very build
    // whose digest the manifest names.
    auto builds = std::make_shared<std::map<std::string, FirmBuild>>();
    for (const Version& v : g.versions) (*builds)[v.version] = make_game_build(options_.game_binary, g.id + " " + v.version);
    const std::string manifest = manifest_json(g, base, base, *builds).dump(2);
    games_->on("GET", "/launcher/manifest/" + g.id + "_en.json",
               [manifest](const RecordedRequest&, httplib::Response& res) {
                 res.set_content(manifest, "application/json");
               });
    for (const Version& v : g.versions) {
      games_->on("GET", "/launcher/download/" + g.id + "/linux/" + v.version,
                 [this, builds, v](const RecordedRequest&, httplib::Response& res) {
                   streams_.serve(res, builds->at(v.version).zip, v.delivery);
                 });
    }
  }
}

// The game server's own accounts. Refusals carry the server's text as a JSON string, which the
// launcher shows as it comes.
void LoopbackFirm::serve_accounts() {
  games_->on("POST", "/auth/createToken", [this](const RecordedRequest& r, httplib::Response& res) {
    // With exceptions turned off, malformed JSON becomes a discarded value, for which is_object()
    // is false, and value() gives null for a missing key. Both end in the 400, so the string
    // conversions below cannot meet a wrong type.
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("email", json()).is_string() ||
        !body.value("password", json()).is_string())
      return answer_json(res, 400, "The sign-in request was not understood.");
    std::lock_guard lock(mu_);
    auto it = passwords_.find(body["email"].get<std::string>());
    if (it == passwords_.end() || it->second != body["password"].get<std::string>())
      return answer_json(res, 401, "The e-mail address or password is not right.");
    std::string token = "gs-" + random_hex(16);
    // A new token does not replace earlier ones, so several sign-ins to one account stay valid
    // side by side.
    tokens_[token] = it->first;
    answer_json(res, 200, token);
  });
  games_->on("POST", "/auth/createAccount", [this](const RecordedRequest& r, httplib::Response& res) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("email", json()).is_string() ||
        !body.value("password", json()).is_string() || !body.value("inviteCode", json()).is_string())
      return answer_json(res, 400, "The sign-up request was not understood.");
    const std::string email = body["email"], invite = body["inviteCode"];
    std::lock_guard lock(mu_);
    if (!invites_.count(invite)) return answer_json(res, 403, "This invite code is not valid.");
    if (passwords_.count(email)) return answer_json(res, 409, "An account with this e-mail address exists.");
    // The invite is spent only after both checks have passed, so a sign-up refused with 409 leaves
    // the code usable. One lock covers checks and changes, so two requests with the same code
    // cannot both succeed.
    invites_.erase(invite);
    passwords_[email] = body["password"];
    std::string token = "gs-" + random_hex(16);
    tokens_[token] = email;
    answer_json(res, 200, token);
  });
  games_->on("GET", "/auth/player", [this](const RecordedRequest& r, httplib::Response& res) {
    auto token = bearer(r);
    std::lock_guard lock(mu_);
    // A missing bearer token is mapped to end() and so gets the same 401 as an unknown one.
    auto it = token ? tokens_.find(*token) : tokens_.end();
    if (it == tokens_.end()) return answer_json(res, 401, "Sign in again.");
    // The account id is cut from the hash of the e-mail address, so it is the same for each token
    // of an account and needs no storage.
    answer_json(res, 200, {{"email", it->second}, {"accountId", "acct-" + hex_lower(sha256(it->second)).substr(0, 8)}});
  });
}

// The products' manifests and builds at the paths this build's manifest and download policy
// name. Every request must carry a bearer token, as the real API insists.
void LoopbackFirm::serve_products() {
  const json builtin = json::parse(security::BUILTIN_COMPANY_MANIFEST);
  for (const Game& g : product_games()) {
    // Points into builtin, which lives until this function returns. The loop does not stop at a
    // match, so of several entries with one gameId the last is used.
    const json* entry = nullptr;
    for (const json& e : builtin.at("games"))
      if (e.value("gameId", "") == g.id) entry = &e;
    if (!entry) throw std::runtime_error("the compiled-in manifest has no " + g.id);
    const std::string api = without_trailing_slashes(entry->at("apiUri").get<std::string>());
    // For an apiUri path of "/v1/" the steps give "/v1", then "/v1/" when parsed, then "/v1"
    // again. For a bare host the path "/" becomes "", so the download route still starts with a
    // single slash.
    const url::Url api_url = must_parse(api + "/");
    // Filled only during construction, so describe() reads it without mu_. Products that share a
    // host share one entry and so one route.
    product_hosts_[api_url.hostname()] = g.id;
    const std::string api_path = without_trailing_slashes(api_url.pathname());

    auto builds = std::make_shared<std::map<std::string, FirmBuild>>();
    for (const Version& v : g.versions) (*builds)[v.version] = make_game_build(options_.game_binary, g.id + " " + v.version);
    const std::string manifest = manifest_json(g, api, "https://quillmere-varnholt.example", *builds).dump(2);
    // Only the path is kept, as one server answers for all product hosts. The products' manifest
    // paths must therefore differ from each other.
    const std::string manifest_path =
        must_parse(replace_lang(entry->at("manifestUrl").get<std::string>(), "en")).pathname();
    products_->on("GET", manifest_path, [manifest](const RecordedRequest& r, httplib::Response& res) {
      if (!bearer(r)) return answer_json(res, 401, {{"error", "unauthorized"}});
      res.set_content(manifest, "application/json");
    });
    for (const Version& v : g.versions) {
      products_->on("GET", api_path + "/launcher/download/" + g.id + "/linux/" + v.version,
                    [this, builds, v](const RecordedRequest& r, httplib::Response& res) {
                      if (!bearer(r)) return answer_json(res, 401, {{"error", "unauthorized"}});
                      streams_.serve(res, builds->at(v.version).zip, v.delivery);
                    });
    }
  }
}

// POST /idp/account {sub, email, nickname, entitlements}: the account of the next sign-in.
void LoopbackFirm::serve_control() {
  control_->on("POST", "/idp/account", [this](const RecordedRequest& r, httplib::Response& res) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("sub", json()).is_string())
      return answer_json(res, 400, {{"error", "an account needs a sub"}});
    FakeIdp::Account a;
    a.sub = body["sub"];
    // Account starts out with a default player's data, so an absent email or nickname is set to
    // nullopt to keep that out of the answer. Absent entitlements become an empty object, where
    // the default would grant access.
    a.email = body.contains("email") ? std::optional<std::string>(body["email"]) : std::nullopt;
    a.nickname = body.contains("nickname") ? std::optional<std::string>(body["nickname"]) : std::nullopt;
    a.entitlements = body.value("entitlements", json::object());
    idp_->set_account(std::move(a));
    answer_json(res, 200, {{"ok", true}});
  });
}

json LoopbackFirm::describe() const {
  json routes = json::array();
  auto route = [&](const std::string& host, int port, const LoopbackServer& to) {
    routes.push_back({{"host", host}, {"port", port}, {"to", to.ip()}, {"toPort", to.port()}});
  };
  // The game server's address leads to the front, which serves /session and passes the rest on.
  routes.push_back({{"host", kFirmGamesHost}, {"port", 80}, {"to", "127.0.0.1"}, {"toPort", play_->front().port()}});
  for (const auto& [host, id] : product_hosts_) route(host, 443, *products_);
  route(idp_->options().host, 443, idp_->server());
  std::lock_guard lock(mu_);
  json invites = json::array();
  // Lists the codes valid at this moment: spent ones are gone and those added through the
  // add_invite hook are included.
  for (const auto& code : invites_) invites.push_back(code);
  json out = {{"gameServer", std::string("http://") + kFirmGamesHost},
              {"control", control_->origin()},
              {"ca", test_certificates().ca_pem.string()},
              {"routes", routes},
              {"accounts", {{{"email", "ada@emberwick.example.test"}, {"password", "lantern-42"}}}},
              {"invites", invites}};
  const json play = play_->describe();
  // Merged last, so a key of the same name from FirmPlay replaces the one set above.
  for (const auto& [key, value] : play.items()) out[key] = value;
  return out;
}

}  // namespace quill::fakes
