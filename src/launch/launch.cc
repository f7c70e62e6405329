/*
 * Takes a launch through its gates in order: installation, version, record and path, account
 * access, then the detached spawn. The first refusal ends it with that gate's text. The handoff
 * server starts after the local checks, so a refusal by one of them leaves no server behind. Its
 * guard is disarmed after a successful spawn and reset after a failed one.
 */
#include "launch/launch.h"

#include "handoff/spawn_posix.h"
#include "install/commands.h"
#include "util/base/lines.h"
#include "launch/texts.h"
#include "util/base/text.h"
#include "util/json/read.h"

namespace quill::launch {

Status launch_game(const core::AppHandle& app, const std::string& game_id,
                   const std::optional<std::vector<std::string>>& args) {
  auto installed = install::check_game_installation(app, game_id);
  if (!installed) return err(installed.error());
  if (!*installed) return err(texts::not_installed(game_id));

  auto status_text = install::get_game_version_status(app, game_id, std::nullopt);
  if (!status_text) return err(status_text.error());
  auto status = json::read<install::GameVersionStatus>(*status_text);
  if (!status) return err(status.error());
  if (Status gate = check_version_gate(*status); !gate) return gate;

  auto command = prepare_launch(install::load_installations(), game_id,
                                args.value_or(std::vector<std::string>{}));
  if (!command) return err(command.error());
  const std::string shown = to_valid_utf8(command->program.string());
  out_line(texts::launching(game_id, shown));
  out_line(texts::attempting(shown));

  auto access = check_launch_access(game_id);
  if (!access) return err(access.error());
  std::optional<handoff::HandoffGuard> guard = std::move(*access);
  // This has to come before the spawn, because the game receives the port and secret through
  // command->env.
  set_handoff_env(*command, guard);

  // Preset to Other, so a failure for which no kind is reported ends in the default branch below.
  handoff::SpawnErrorKind kind = handoff::SpawnErrorKind::Other;
  auto pid = handoff::spawn_detached(command->program, command->args, command->working_dir,
                                     command->env, &kind);
  if (pid) {
    if (guard) guard->disarm();  // the server lives on until the game has asked or time is up
    out_line(texts::launched(game_id));
    return {};
  }
  err_line(texts::launch_failed(pid.error()));
  out_line(texts::kKeepingRecord);
  guard.reset();  // still armed: this attempt's server stops at its next poll
  // Two kinds have a text of their own; the rest return the same text that was just logged.
  switch (kind) {
    case handoff::SpawnErrorKind::NotFound: return err(texts::not_found(shown));
    case handoff::SpawnErrorKind::PermissionDenied: return err(texts::kPermissionDenied);
    default: return err(texts::launch_failed(pid.error()));
  }
}

}  // namespace quill::launch
