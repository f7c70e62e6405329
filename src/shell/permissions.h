#pragma once
// The permission check of the shell's own and its plugins' commands ("plugin:group|cmd"), and
// the scopes that confine the commands working on URLs and paths.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/base/result.h"

namespace quill::shell {

enum class ExecContext { Local, Remote };

struct GrantRecord {
  ExecContext context = ExecContext::Local;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
  std::optional<int> scope_id;        // a command scope
};

struct ScopeEntry {
  std::string key;    // "path" or "url"
  std::string value;  // "$DOWNLOAD/**", "https://*"
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct PermissionGrant {
  std::map<std::string, std::vector<GrantRecord>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantRecord>, std::less<>> denied;
  std::map<int, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by group
};

// What an admitted call may reach: its command scope (if any) and its group's global scope.
struct CallScopes {
  const Scope* command = nullptr;
  const Scope* global = nullptr;
};

// "plugin:dialog|open" -> "dialog"; empty for a name without that form.
std::string_view plugin_group(std::string_view key);

// Admits the call when a grant record of the key matches the window label, the call comes
// from the local origin and the key is not denied.
Result<CallScopes> check_permission(const PermissionGrant& grant, std::string_view key,
                                    std::string_view window_label, ExecContext context);

// '*' matches any run of characters. For paths, '*' stays within one component and '**'
// crosses components.
bool glob_match(std::string_view pattern, std::string_view text, bool path_mode);

// A URL is allowed when an allow entry with key "url" matches it and no deny entry does.
bool url_in_scopes(const CallScopes& scopes, std::string_view url);

// Folders that "$NAME" stands for in path scopes.
using PathVariables = std::map<std::string, std::filesystem::path, std::less<>>;
PathVariables standard_path_variables();  // $DOWNLOAD, $DOCUMENT, $HOME

// A path is allowed when it is absolute, and, with links and ".." resolved, an allow entry
// with key "path" matches it and no deny entry does.
bool path_in_scopes(const CallScopes& scopes, const std::filesystem::path& p,
                    const PathVariables& vars);

}  // namespace quill::shell
