/*
 * Decides whether a window may run a command and which URLs or paths that command may reach.
 * check_permission comes first: it goes through the key's denied records, then its allowed ones,
 * and hands back pointers to the scopes that apply. url_in_scopes and path_in_scopes then hold a
 * concrete target against those scopes through allowed_by. The pattern tests of all three end in
 * glob_match.
 */
#include "shell/permissions.h"

#include <system_error>

#include "shell/texts.h"
#include "util/base/platform.h"

namespace quill::shell {

// The result is a view into key's storage. For "plugin:dialog|open" the bar is at 6 once the
// prefix is cut, so the first six characters come back.
std::string_view plugin_group(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return {};
  key.remove_prefix(prefix.size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return {};
  return key.substr(0, bar);
}

namespace {

bool record_matches(const GrantRecord& r, std::string_view window, ExecContext context) {
  if (r.context != context) return false;
  // An empty window list matches no window.
  for (const auto& pattern : r.windows)
    if (glob_match(pattern, window, false)) return true;
  return false;
}

bool any_match(const std::vector<ScopeEntry>& entries, std::string_view key,
               std::string_view text, bool path_mode, const PathVariables* vars) {
  for (const auto& e : entries) {
    if (e.key != key) continue;
    std::string pattern = e.value;
    if (vars && pattern.starts_with('$')) {
      auto slash = pattern.find('/');
      std::string name = pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
      auto it = vars->find(name);
      if (it == vars->end()) continue;  // a folder we cannot name admits nothing
      pattern = it->second.string() + (slash == std::string::npos ? "" : pattern.substr(slash));
    }
    if (glob_match(pattern, text, path_mode)) return true;
  }
  return false;
}

template <class Fn>
bool allowed_by(const CallScopes& s, Fn&& matches_in) {
  const Scope* scopes[] = {s.command, s.global};
  bool allowed = false;
  for (const Scope* sc : scopes) {
    if (!sc) continue;
    // A deny match ends the search while an allow match only sets the flag, so a deny in the
    // global scope still overrides an allow in the command scope.
    if (matches_in(sc->deny)) return false;
    if (matches_in(sc->allow)) allowed = true;
  }
  return allowed;
}

}  // namespace

// The returned scopes point into grant, which must outlive them.
Result<CallScopes> check_permission(const PermissionGrant& grant, std::string_view key,
                                    std::string_view window_label, ExecContext context) {
  auto refused = [&] { return err(texts::not_allowed(key, window_label)); };
  if (auto d = grant.denied.find(key); d != grant.denied.end()) {
    for (const auto& r : d->second)
      if (record_matches(r, window_label, context)) return refused();
  }
  auto a = grant.allowed.find(key);
  if (a == grant.allowed.end()) return refused();
  CallScopes scopes;
  bool admitted = false;
  for (const auto& r : a->second) {
    if (!record_matches(r, window_label, context)) continue;
    // Tracked apart from the scopes, since a matching record need not carry a scope id.
    admitted = true;
    if (r.scope_id) {
      auto s = grant.command_scopes.find(*r.scope_id);
      if (s != grant.command_scopes.end()) scopes.command = &s->second;
    }
  }
  if (!admitted) return refused();
  if (auto g = grant.global_scopes.find(plugin_group(key)); g != grant.global_scopes.end())
    scopes.global = &g->second;
  return scopes;
}

bool glob_match(std::string_view pattern, std::string_view text, bool path_mode) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() != '*') {
    return !text.empty() && pattern.front() == text.front() &&
           glob_match(pattern.substr(1), text.substr(1), path_mode);
  }
  bool crosses = !path_mode;
  std::size_t skip = 1;
  if (path_mode && pattern.size() > 1 && pattern[1] == '*') {
    crosses = true;
    skip = 2;
  }
  std::string_view rest = pattern.substr(skip);
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (glob_match(rest, text.substr(k), path_mode)) return true;
    if (k < text.size() && !crosses && text[k] == '/') break;
  }
  return false;
}

bool url_in_scopes(const CallScopes& scopes, std::string_view url) {
  return allowed_by(scopes, [&](const std::vector<ScopeEntry>& e) {
    return any_match(e, "url", url, false, nullptr);
  });
}

PathVariables standard_path_variables() {
  PathVariables vars;
  if (auto d = platform::downloads_dir()) vars["DOWNLOAD"] = *d;
  if (auto d = platform::documents_dir()) vars["DOCUMENT"] = *d;
  if (auto d = platform::home_dir()) vars["HOME"] = *d;
  return vars;
}

bool path_in_scopes(const CallScopes& scopes, const std::filesystem::path& p,
                    const PathVariables& vars) {
  if (!p.is_absolute()) return false;
  std::error_code ec;
  // Links and ".." would otherwise let a path inside a folder name a file outside it.
  auto real = std::filesystem::weakly_canonical(p, ec);
  if (ec) return false;
  PathVariables real_vars;
  // The tested path has its links resolved, so the folders need the same. If Downloads links to
  // /data/dl, a file there reads /data/dl/a.txt and would miss a pattern built from the link's own
  // name.
  for (const auto& [name, dir] : vars) {
    auto d = std::filesystem::weakly_canonical(dir, ec);
    real_vars[name] = ec ? dir.lexically_normal() : d;
  }
  std::string text = real.string();
  return allowed_by(scopes, [&](const std::vector<ScopeEntry>& e) {
    return any_match(e, "path", text, true, &real_vars);
  });
}

}  // namespace quill::shell
