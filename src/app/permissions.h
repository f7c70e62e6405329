#pragma once
// The permissions granted to the launcher's only window, "main": which shell and plugin
// commands the page may call, and the scopes of the commands that open URLs and paths.
#include "shell/permissions.h"

namespace quill::app {

inline constexpr const char* kMainWindowPattern = "main";
inline constexpr int kOpenPathScope = 1;

shell::PermissionGrant main_window_grant();

}  // namespace quill::app
