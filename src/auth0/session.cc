/*
 * Keeps the process's sign-in state by session key: live sessions, signed-out keys and login
 * attempts under way. Each of these collections has its own mutex, held for one short operation,
 * and sessions are handed out as copies. The lock from auth0_session_lock is separate: callers
 * hold it across a whole store or sign-out and take it before the inner mutexes. The remaining
 * functions check token text and turn verified claims into a session with a displayable name.
 */
#include "auth0/session.h"

#include <map>
#include <set>

#include "auth0/jwt_verify.h"
#include "auth0/texts.h"
#include "auth0/token_endpoint.h"
#include "util/base/random.h"
#include "util/base/text.h"
#include "util/json/write.h"

namespace quill::auth0 {
namespace {

constexpr std::size_t kMaxTokenBytes = 16'384;
// Counted in UTF-16 code units: display_name adds 2 for a character above U+FFFF.
constexpr std::size_t kMaxNameUnits = 64;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_format(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto& r : kRanges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

bool plain_token_text(std::string_view t) {
  if (t.empty() || t.size() > kMaxTokenBytes) return false;
  // next_code_point moves `i` forward itself, hence no increment in the loop.
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = next_code_point(t, i);
    if (is_white_space(c) || is_control(c)) return false;
  }
  return true;
}

struct State {
  std::mutex sessions_mu;
  std::map<std::string, Auth0Session> sessions;
  std::mutex signed_out_mu;
  std::set<std::string> signed_out;
  std::mutex pending_mu;
  std::map<std::string, PendingAuth0Login> pending;
  std::mutex session_lock;
};

State& state() {
  static State* s = new State();  // detached workers may still use it at exit
  return *s;
}

AttemptId fresh_attempt_id() {
  auto bytes = random_bytes(16);
  AttemptId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = bytes[i];
  // These two bytes get the version 4 and variant bits of a UUID, leaving 122 random bits: B7 in
  // byte 6 becomes 47, and FF in byte 8 becomes BF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace

std::string serialize_auth0_session(const Auth0SessionSummary& summary) {
  return json::write(summary);
}

std::string auth0_session_to_value(const Auth0SessionSummary& summary) {
  return serialize_auth0_session(summary);
}

bool is_valid_refresh_token_text(std::string_view token) { return plain_token_text(token); }

// Tests the shape only and says nothing about the signature, which is verify_id_token's task.
bool is_valid_id_token_text(std::string_view token) {
  if (!plain_token_text(token)) return false;
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) return false;
  std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return false;
  // All three parts must be non-empty: `a.b.c` passes with first 1 and second 3, while `a..c`
  // fails because second is first + 1.
  return first > 0 && second > first + 1 && second + 1 < token.size();
}

// Makes a name claim fit to show: drops markup, control and format characters, folds each run of
// white space into one space and stops at 64 units. `<b>Ann</b>  Lee` gives `Ann Lee`. If nothing
// is left the result is empty, so the caller can try another claim.
std::optional<std::string> display_name(std::string_view claim) {
  std::string out;
  std::size_t units = 0;
  bool markup = false;
  bool space_pending = false;
  bool full = false;
  for (std::size_t i = 0; i < claim.size() && !full;) {
    char32_t c = next_code_point(claim, i);
    // Everything up to the next `>` is dropped, so an unclosed `<` swallows the rest of the text.
    if (markup) {
      if (c == '>') markup = false;
      continue;
    }
    if (c == '<') {
      markup = true;
      continue;
    }
    if (c == '>') continue;
    if (is_white_space(c)) {
      // The space is only noted and gets written with the next kept character; leading space
      // therefore vanishes and a run counts once.
      if (!out.empty()) space_pending = true;
      continue;
    }
    if (is_control(c) || is_format(c)) continue;
    // Space and character are counted together: at 63 units, a pending space plus a letter needs
    // 2, which makes 65 and ends the name.
    std::size_t need = (space_pending ? 1 : 0) + (c > 0xFFFF ? 2 : 1);
    if (units + need > kMaxNameUnits) {
      // The cut keeps whole characters only; a pending space still fits if it does.
      if (space_pending && units + 1 <= kMaxNameUnits) out += ' ';
      full = true;
      break;
    }
    if (space_pending) out += ' ';
    space_pending = false;
    append_utf8(out, c);
    units += need;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

// The claims must already have passed verify_id_token for this same token, as only the token's
// shape is tested here. A session already held under the key is replaced.
Result<Auth0Session> record_auth0_session(const std::string& key, const Auth0Config& config,
                                          const TokenResponse& tokens, const IdTokenClaims& claims) {
  if (!tokens.id_token || !is_valid_id_token_text(*tokens.id_token))
    return err(std::string(texts::kInvalidIdToken));
  Auth0Session s;
  s.config = config;
  s.id_token = *tokens.id_token;
  // If no claim is configured or the token lacks it, the entitlements keep their default value.
  if (config.entitlement_claim) {
    auto it = claims.other_claims.find(*config.entitlement_claim);
    if (it != claims.other_claims.end()) s.summary.entitlements = it->second;
  }
  std::optional<std::string> name;
  if (claims.nickname) name = display_name(*claims.nickname);
  // The username steps in when the nickname is absent and also when cleaning leaves nothing of it.
  if (!name && claims.username) name = display_name(*claims.username);
  s.summary.subject = claims.sub;
  s.summary.email = claims.email;
  s.summary.name = std::move(name);
  s.summary.picture = claims.picture;
  s.summary.expires_at = claims.exp;
  s.summary.persistence = std::string(texts::kPersistent);
  std::lock_guard lock(state().sessions_mu);
  state().sessions[key] = s;
  return s;
}

std::optional<Auth0Session> find_auth0_session(const std::string& key, const Auth0Config& config) {
  std::lock_guard lock(state().sessions_mu);
  auto it = state().sessions.find(key);
  // A session made under a different configuration counts as none; any_auth0_session skips this
  // comparison.
  if (it == state().sessions.end() || !(it->second.config == config)) return std::nullopt;
  return it->second;
}

std::optional<Auth0Session> any_auth0_session(const std::string& key) {
  std::lock_guard lock(state().sessions_mu);
  auto it = state().sessions.find(key);
  if (it == state().sessions.end()) return std::nullopt;
  return it->second;
}

void remove_auth0_session(const std::string& key) {
  std::lock_guard lock(state().sessions_mu);
  state().sessions.erase(key);
}

void mark_signed_out(const std::string& key) {
  std::lock_guard lock(state().signed_out_mu);
  state().signed_out.insert(key);
}

void clear_signed_out(const std::string& key) {
  std::lock_guard lock(state().signed_out_mu);
  state().signed_out.erase(key);
}

bool is_signed_out(const std::string& key) {
  std::lock_guard lock(state().signed_out_mu);
  return state().signed_out.count(key) != 0;
}

// Not recursive: code that runs while holding it must not lock it again.
std::mutex& auth0_session_lock() { return state().session_lock; }

// Keeps at most one attempt per key. The returned copy shares its cancel flag with the stored
// entry, so a cancel made through the map reaches the running listener.
PendingAuth0Login begin_pending_login(const std::string& key) {
  PendingAuth0Login fresh{fresh_attempt_id(), std::make_shared<std::atomic<bool>>(false)};
  std::lock_guard lock(state().pending_mu);
  auto it = state().pending.find(key);
  if (it != state().pending.end()) {
    // Set before the erase, since afterwards the map no longer leads to the older attempt's flag.
    it->second.cancel->store(true);
    state().pending.erase(it);
  }
  state().pending.emplace(key, fresh);
  return fresh;
}

void cancel_pending_login(const std::string& key) {
  std::lock_guard lock(state().pending_mu);
  auto it = state().pending.find(key);
  if (it == state().pending.end()) return;
  it->second.cancel->store(true);
  state().pending.erase(it);
}

void finish_pending_login(const std::string& key, const AttemptId& attempt) {
  std::lock_guard lock(state().pending_mu);
  auto it = state().pending.find(key);
  // The id must match, so that an attempt ending late does not remove the entry of the newer one
  // that replaced it.
  if (it != state().pending.end() && it->second.attempt_id == attempt) state().pending.erase(it);
}

// Claims an attempt for storing and removes it, so it succeeds at most once per attempt. A
// replaced, cancelled or already claimed attempt gives false.
bool take_pending_login(const std::string& key, const AttemptId& attempt) {
  std::lock_guard lock(state().pending_mu);
  auto it = state().pending.find(key);
  if (it == state().pending.end() || it->second.attempt_id != attempt) return false;
  // Read before the erase, which invalidates the iterator.
  bool live = !it->second.cancel->load();
  state().pending.erase(it);
  return live;
}

namespace testing {
void reset_auth0_state() {
  {
    std::lock_guard lock(state().sessions_mu);
    state().sessions.clear();
  }
  {
    std::lock_guard lock(state().signed_out_mu);
    state().signed_out.clear();
  }
  std::lock_guard lock(state().pending_mu);
  // Clearing the map alone would not reach workers still running, so their flags are set first.
  for (auto& [k, p] : state().pending) p.cancel->store(true);
  state().pending.clear();
}
}  // namespace testing

}  // namespace quill::auth0
