/*
 * Stores one token and one e-mail per game as small files in the persistent cache directory. Both
 * kinds share read_value, save_value and remove_value; passing a secrets::Item to the last two is
 * what brings the secret store into play for tokens. On a save the secret store decides what text
 * the file receives, and on a read resolve turns that text back into the token. Values are trimmed
 * in both directions, and a blank one reads as none.
 */
#include "auth/stored_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "auth/texts.h"
#include "manifest/dirs.h"
#include "secrets/secret_store.h"
#include "secrets/texts.h"
#include "util/base/files.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::auth {
namespace {

// One set of messages per kind of file lets the shared helpers report errors for both. no_dir is a
// complete message; the other three end in ": " and need a detail appended.
struct FileTexts {
  const char* no_dir;
  const char* create_dir;
  const char* write;
  const char* remove;
};
constexpr FileTexts kTokenTexts{"Failed to get auth token directory", "Failed to create auth token dir: ",
                                "Failed to write auth token: ", "Failed to remove auth token: "};
constexpr FileTexts kEmailTexts{"Failed to get auth email directory", "Failed to create auth email dir: ",
                                "Failed to write auth email: ", "Failed to remove auth email: "};

// A missing file, invalid UTF-8 and blank content all read as no value. A file holding "abc" and a
// newline gives "abc".
std::optional<std::string> read_value(const fs::path& p) {
  auto bytes = read_file(p);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  std::string v(trim_white_space(*bytes));
  if (v.empty()) return std::nullopt;
  return v;
}

// The token lives in the Secret Service when one is reachable; its file then holds the marker.
secrets::Item token_item(const std::string& game_id) {
  // The same sanitized id goes into the item and the file name, so save, read and remove all
  // address the same entry.
  return {secrets::Kind::game_token, sanitize_game_id_chars(game_id), stored_token_path(game_id)};
}

Status save_value(const fs::path& p, const std::string& value, const FileTexts& t,
                  const secrets::Item* secret = nullptr) {
  // With no directory in front, the path would be relative to the working directory, so it is
  // refused.
  if (!p.has_parent_path()) return err(t.no_dir);
  std::error_code ec;
  if (!fs::exists(p.parent_path(), ec)) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) return err(t.create_dir + os_error_text(ec.value()));
  }
  std::string text(trim_white_space(value));
  if (secret) {
    // This comes before the file is written, since its result replaces the text to write. If it
    // fails, the existing file is left untouched.
    auto kept = secrets::stored_form(*secret, text);
    if (!kept) return err(t.write + std::string(secrets::texts::kServiceUnavailable));
    text = std::move(*kept);
  }
  // A temporary sibling renamed over the file: a save cut short keeps the previous value
  // whole instead of an empty or half-written one.
  Status st = write_file_atomic(p, text, FileMode::UserOnly);
  if (!st) {
    // A failed save leaves no secret behind for an older marker to pick up.
    if (secret) secrets::forget(*secret);
    return err(t.write + st.error());
  }
  return {};
}

Status remove_value(const fs::path& p, const FileTexts& t, const secrets::Item* secret = nullptr) {
  // errno is saved at once because forget may change it. A file that does not exist counts as
  // removed, and the secret is dropped even when the unlink fails.
  int failure = ::unlink(p.c_str()) != 0 && errno != ENOENT ? errno : 0;
  if (secret) secrets::forget(*secret);
  if (failure) return err(t.remove + os_error_text(failure));
  return {};
}

}  // namespace

std::string sanitize_game_id_chars(const std::string& game_id) {
  std::string out;
  // One underscore per character, also for a multi-byte one.
  for (std::size_t i = 0; i < game_id.size();) {
    unsigned char c = static_cast<unsigned char>(game_id[i]);
    // The lead byte gives the length of the character: "é" is C3 A9, so len is 2 and both bytes
    // become one underscore. "my.game é" turns into "my_game__". A stray continuation byte counts
    // as one character.
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    bool keep = len == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-');
    out += keep ? static_cast<char>(c) : '_';
    i += len;
  }
  return out;
}

// Sanitizing leaves no '/' or '.' from the id, so the result is always a single file name inside
// the cache directory. Changing the scheme would orphan the files already saved.
fs::path stored_token_path(const std::string& game_id) {
  return manifest::persistent_cache_dir() / (".auth_token__" + sanitize_game_id_chars(game_id));
}
fs::path stored_email_path(const std::string& game_id) {
  return manifest::persistent_cache_dir() / (".auth_email__" + sanitize_game_id_chars(game_id));
}

std::optional<std::string> read_stored_token(const std::string& game_id) {
  auto text = read_value(stored_token_path(game_id));
  // The file text may be a marker rather than the token, so it must go through resolve before use.
  if (!text) return std::nullopt;
  // A token the keyring cannot hand out now reads as none; its file stays for later.
  auto token = secrets::resolve(token_item(game_id), *text);
  // The resolved value may not be the text read_value checked, so the UTF-8 and blank checks are
  // repeated on it.
  if (token.state != secrets::Resolved::State::value || !is_valid_utf8(token.value)) return std::nullopt;
  std::string trimmed(trim_white_space(token.value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}
std::optional<std::string> read_stored_email(const std::string& game_id) {
  return read_value(stored_email_path(game_id));
}
// Works on the caller's thread; auth_get_token moves it to a blocking worker.
Result<std::string> read_token_blocking(const std::string& game_id) {
  auto t = read_stored_token(game_id);
  if (!t) return err(texts::kNotLoggedIn);
  return *t;
}

Status save_stored_token(const std::string& game_id, const std::string& token) {
  secrets::Item item = token_item(game_id);
  // The item pointer sends the token through the secret store, and save_value uses it only during
  // this call.
  return save_value(item.file, token, kTokenTexts, &item);
}
Status save_stored_email(const std::string& game_id, const std::string& email) {
  // Without an item the trimmed e-mail itself is written to the file.
  return save_value(stored_email_path(game_id), email, kEmailTexts);
}
Status remove_stored_token(const std::string& game_id) {
  secrets::Item item = token_item(game_id);
  return remove_value(item.file, kTokenTexts, &item);
}
Status remove_stored_email(const std::string& game_id) {
  return remove_value(stored_email_path(game_id), kEmailTexts);
}

}  // namespace quill::auth
