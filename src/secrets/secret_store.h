#pragma once
// Keeps a secret in the desktop's Secret Service (libsecret, default collection) and leaves a
// marker in the file that would otherwise hold it. Where there is no Secret Service at all the
// file keeps the secret itself, and one WARNING line says so.
//
// Items use the schema "com.quillmere.Launcher.Secret" with the attributes "kind"
// ("auth0-refresh" or "game-token"), "key" (the sanitised session key or game id) and "file" (the
// absolute path of the file holding the marker, so two data homes never share an item).
// Only the default collection is used: the session collection does not survive a logout, and
// a marker pointing into it would sign the player out at the next login.
//
// Every call blocks; each D-Bus exchange gives up after 3 seconds. Whether a service is there
// is asked afresh on every call: only a session bus without a Secret Service at all (no bus
// address, no bus, no service and none to start) sends secrets to the files. A service that is
// there but does not answer in time, or does not hand out or take a secret now, is
// unavailable: reads of a marker fail (the file stays as it is) and saves fail, instead of
// signing the player out or writing the secret in the clear. After an exchange ran out of
// time the service is left alone for 30 s (clock from quill::clock()).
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
// Service; the secret itself where no Secret Service is there at all (after the one WARNING
// line), or when it is no text the service could take (an empty one clears any previous
// item); nothing when a service is there but does not take it now: the save must fail.
std::optional<std::string> stored_form(const Item& item, const std::string& secret);

// What a file's text stands for: the text itself; for the marker, the secret from the Secret
// Service, or gone (the service answered and has no such item), or unavailable (no service
// to ask now, no answer in time, or the item is locked).
struct Resolved {
  enum class State { value, gone, unavailable };
  State state;
  std::string value;  // set for value
};
Resolved resolve(const Item& item, std::string_view file_text);

// Clears the item when a Secret Service is there; never fails.
void forget(const Item& item);

namespace testing {
// Forgets the warning and any pause after a stall, and drops libsecret's connection, so the
// next call looks at the environment afresh.
void reset();
// How long one D-Bus exchange may take; nullopt restores the default.
void set_exchange_limit(std::optional<std::chrono::milliseconds> limit);
}  // namespace testing

}  // namespace quill::secrets
