#pragma once
// Where this machine keeps things: the running executable and the user's folders.
#include <filesystem>
#include <optional>

namespace quill::platform {

std::optional<std::filesystem::path> executable_path();  // /proc/self/exe
std::optional<std::filesystem::path> data_home();        // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> home_dir();
// XDG user directories (~/.config/user-dirs.dirs), else ~/Downloads and ~/Documents; an
// entry naming the home folder itself counts as no entry.
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> documents_dir();

}  // namespace quill::platform
