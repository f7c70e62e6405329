/*
 * Finds the running executable and the user's home, data, downloads and documents folders from
 * /proc, the environment, the password database and user-dirs.dirs. The folder lookups fall back
 * on home_dir(), and the downloads and documents ones need it even when their entry is an absolute
 * path. Nothing is cached, so every call reads its sources afresh. The folders are not created or
 * checked for existence; an empty optional means no absolute location could be worked out.
 */
#include "util/base/platform.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace quill::platform {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so callers move on to their default.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative values are to be ignored
  return p;
}

fs::path config_home(const fs::path& home) {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  return home / ".config";
}

// One value of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes, with
// backslash escapes. Anything else is not a usable entry.
std::optional<fs::path> parse_value(std::string_view v, const fs::path& home) {
  if (v.size() < 2 || v.front() != '"') return std::nullopt;
  std::size_t close = std::string_view::npos;
  std::string text;
  for (std::size_t i = 1; i < v.size(); ++i) {
    // An escaped quote is taken as text here and so cannot end the value.
    if (v[i] == '\\' && i + 1 < v.size()) {
      text += v[++i];
    } else if (v[i] == '"') {
      close = i;
      break;
    } else {
      text += v[i];
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  fs::path result;
  // $HOME must be a whole path component: "$HOMEwork" is refused, while "$HOME//Files/" with home
  // /home/u gives /home/u/Files. The leading slashes have to go, since joining an absolute path
  // would discard home.
  if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/')) {
    std::string rest = text.substr(5);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    result = rest.empty() ? home : home / rest;
  } else if (!text.empty() && text.front() == '/') {
    result = text;
  } else {
    return std::nullopt;
  }
  std::string s = result.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Compares spelling only, without resolving links: /home/u/. and /home/u/ are equal.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return norm(a) == norm(b);
}

std::optional<fs::path> user_dir(const char* key, const char* fallback) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  std::optional<fs::path> found;
  std::ifstream in(config_home(*home) / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view l(line);
    l.remove_prefix(start);
    if (l.substr(0, prefix.size()) != prefix) continue;
    // Later lines win, as when the file is sourced by a shell. A folder set to the home
    // folder itself is how a user turns it off: it counts as not set.
    if (auto p = parse_value(l.substr(prefix.size()), *home))
      found = same_folder(*p, *home) ? std::nullopt : p;
  }
  // A missing file, no usable entry or a last usable entry naming home all end in the fallback
  // under home. A malformed later line leaves the earlier value standing.
  if (found) return found;
  return *home / fallback;
}

}  // namespace

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  // Backs the strings pw points to, so it must live until pw_dir is copied into the result.
  std::vector<char> buf(16384);
  struct passwd pw{};
  struct passwd* res = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) != 0 || !res || !res->pw_dir ||
      res->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(res->pw_dir);
}

std::optional<fs::path> data_home() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return p;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<fs::path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }
std::optional<fs::path> documents_dir() { return user_dir("XDG_DOCUMENTS_DIR", "Documents"); }

}  // namespace quill::platform
