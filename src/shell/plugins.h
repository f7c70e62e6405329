#pragma once
// The shell's stock plugins. The core groups (app, event, resources) are always present; the
// program registers the others in its own order.
#include <memory>
#include <string>

#include "core/app.h"
#include "shell/bridge.h"

namespace quill::shell::plugins {

Plugin app(std::string version);
Plugin event();
Plugin resources();
Plugin dialog();
Plugin process();
// The grant allows no file-system path, so every command is refused on its path.
Plugin fs();
// Opens URLs and paths inside the opener's scopes; with open_links_on_click, link clicks meant
// for a new window or for another origin open in the system's handler.
Plugin opener(std::shared_ptr<core::Opener> system, PathVariables vars, bool open_links_on_click);

}  // namespace quill::shell::plugins
