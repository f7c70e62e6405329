#pragma once
// Keeps a secret in the desktop's Secret Service (libsecret, default collection) and leaves a
// marker in the file that would otherwise hold it. Where no Secret Service is reachable the
// file keeps the secret itself, and one WARNING line says so.
//
// Items use the schema "com.quillmere.Launcher.Secret" with the attributes "kind"
// ("auth0-refresh" or "game-token"), "key" (the sanitised session key or game id) and "file" (the
// absolute path of the file holding the marker, so two data homes never share an item).
// Only the default collection is used: the session collection does not survive a logout, and
// a marker pointing into it would sign the player out at the next login.
//
// Every call blocks; each D-Bus exchange gives up after 3 seconds, and an exchange that does
// not answer in time makes the service count as unreachable for the rest of the process. The
// first call that needs the service decides once per process whether one is reachable.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::secrets {

// What a file holds when its secret lives in the Secret Service. It passes the refresh-token
// text rule, so a credential file holding it still reads as a valid record.
inline constexpr std::string_view kMarker = "<kept-in-secret-service>";

enum class Kind { auth0_refresh, game_token };

struct Item {
  Kind kind;
  std::string key;
  std::filesystem::path file;
};

// The text to write into the item's file: the marker once the secret is kept in the Secret
// Service, else the secret itself (after the one WARNING line). An empty secret is never kept
// there; any previous item is cleared instead.
std::string stored_form(const Item& item, const std::string& secret);

// What a file's text stands for: the text itself, or, for the marker, the secret from the
// Secret Service; nothing when the marker cannot be resolved (item gone, service down).
std::optional<std::string> resolve(const Item& item, std::string_view file_text);

// Clears the item when a Secret Service is reachable; never fails.
void forget(const Item& item);

// Whether a Secret Service answered on the session bus (decided once, printing the warning
// when not).
bool service_reachable();

namespace testing {
// Forgets the decision and the warning, and drops libsecret's connection, so the next call
// looks at the environment afresh.
void reset();
// How long one D-Bus exchange may take; nullopt restores the default.
void set_exchange_limit(std::optional<std::chrono::milliseconds> limit);
}  // namespace testing

}  // namespace quill::secrets
