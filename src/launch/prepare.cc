/*
 * Turns an installation record into a command to spawn, and refuses it unless the executable
 * resolves to an entry below the game's folder. That folder comes from the record itself or,
 * failing that, from install_dir joined with the game id; both routes end in the same path
 * comparison. The version gate is separate and looks only at the status it is given.
 */
#include "launch/prepare.h"

#include <algorithm>
#include <system_error>

#include "install/paths.h"
#include "install/texts.h"
#include "launch/texts.h"
#include "util/base/text.h"

namespace quill::launch {

namespace fs = std::filesystem;

Status check_version_gate(const install::GameVersionStatus& status) {
  if (!status.update_required) return {};
  return err(texts::out_of_date(status.game_id, status.installed_version, status.latest_version));
}

Status check_inside_folder(const fs::path& exe, const std::string& folder_text) {
  const auto refuse = [&] {
    return err(texts::outside_game_folder(to_valid_utf8(exe.string()), to_valid_utf8(folder_text)));
  };
  std::error_code ec;
  // canonical needs an existing path, so a missing game folder is refused here.
  const fs::path folder = fs::canonical(folder_text, ec);
  if (ec) return refuse();
  // Links anywhere on the way are followed, so a link inside the folder cannot lead out of it.
  const fs::path real = fs::weakly_canonical(exe, ec);
  // weakly_canonical accepts a tail that does not exist, so a missing executable can pass this
  // check and is then left for the spawn to report.
  if (ec || !real.is_absolute()) return refuse();
  // Compared element by element, not as text: for the folder /games/a, the path /games/ab/run
  // differs at ab and is refused, while /games/a/bin/run leaves bin/run for the next test.
  auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  if (f != folder.end()) return refuse();
  // Something must name an entry below the folder; the folder itself is no program.
  const bool below = std::any_of(r, real.end(), [](const fs::path& part) {
    return !part.empty() && part != "." && part != "..";
  });
  if (!below) return refuse();
  return {};
}

Status check_inside_game_folder(const fs::path& exe, const std::string& install_dir,
                                const std::string& game_id) {
  auto folder = install::game_folder(install_dir, game_id);
  if (!folder)
    return err(texts::outside_game_folder(to_valid_utf8(exe.string()),
                                          to_valid_utf8(install::join_path(install_dir, game_id))));
  return check_inside_folder(exe, *folder);
}

Result<LaunchCommand> prepare_launch(const std::vector<install::GameInstallation>& records,
                                     const std::string& game_id, std::vector<std::string> args) {
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const install::GameInstallation& r) { return r.game_id == game_id; });
  if (it == records.end()) return err(install::texts::cat(install::texts::kGameNotFound, game_id));
  if (it->executable_path.empty()) return err(texts::kNoExecutable);
  const fs::path exe = it->executable_path;
  const fs::path dir = exe.parent_path();
  // A bare name such as run has an empty parent, and the root is its own parent; neither gives a
  // folder to start in.
  if (dir.empty() || dir == exe) return err(texts::kNoWorkingDir);
  auto folder = install::installed_game_folder(*it);
  Status inside = folder ? check_inside_folder(exe, *folder)
                         : check_inside_game_folder(exe, it->install_dir, game_id);
  if (!inside) return err(inside.error());
  return LaunchCommand{exe, std::move(args), dir, {}};
}

}  // namespace quill::launch
