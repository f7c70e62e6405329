// Every command the page can call: name, mode (Sync runs on the calling thread, Async on the
// runtime), argument keys in decoding order, and the body that bears the command's name.
// Rows are sorted by name.
#include <algorithm>

#include "core/answer.h"
#include "core/command.h"
#include "install/commands.h"
#include "install/version_status.h"
#include "manifest/dirs.h"
#include "manifest/game_manifests.h"
#include "manifest/sync.h"

namespace quill::core {
namespace {

using K = ArgKind;
// Decoding skips this kind before it looks at the payload, so the key is never searched for;
// bodies take the handle from c.app().
constexpr ArgSpec kApp{"appHandle", K::AppHandle};
constexpr ArgSpec kGameId{"gameId", K::Text};
constexpr ArgSpec kLanguage{"language", K::Text};
// The page must send the content as a JSON string; an object here fails decoding with a type error
// before the body runs.
constexpr ArgSpec kContent{"content", K::Text};

// Slots a row leaves unfilled have kind None, which is where decode_args stops. The keys and kinds
// listed must agree with what the body asks of the Call: a wrong key or type still compiles, but
// throws when the command is called, and run_command turns that into a failure answer.
constexpr CommandRow kCommands[] = {
    {"check_game_installation", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::check_game_installation(c.app(), c.text("gameId"))); }},
    {"clean_bundle_for_update", Mode::Sync, {},
     [](const Call&) {
       // Nothing this call returns reaches the page: the answer is null unless it throws.
       manifest::clean_bundle_for_update();
       return Answer::success("null");
     }},
    {"force_refresh_all_manifests", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::force_refresh_all_manifests(c.app()))); }},
    {"force_reload_manifest", Mode::Sync, {kApp, kGameId, kLanguage},
     [](const Call& c) {
       return answer(manifest::force_reload_manifest(c.app(), c.text("gameId"), c.text("language")));
     }},
    {"get_default_install_dir", Mode::Sync, {},
     [](const Call&) { return answer(install::get_default_install_dir()); }},
    {"get_game_installation", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer_json(install::get_game_installation(c.app(), c.text("gameId"))); }},
    {"get_game_version_status", Mode::Sync, {kApp, kGameId, {"language", K::OptText}},
     [](const Call& c) {
       // The result is already JSON text, so answer_json passes it on unchanged; answer would
       // quote it and the page would get a string instead of a value. A language that is absent or
       // null arrives as an empty optional, while a number is refused.
       return answer_json(
           install::get_game_version_status(c.app(), c.text("gameId"), c.opt_text("language")));
     }},
    {"get_install_directory", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::get_install_directory(c.app(), c.text("gameId"))); }},
    {"get_manifests_dir", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::get_manifests_dir(c.app()))); }},
    {"init_manifests", Mode::Sync, {kApp},
     [](const Call& c) { return answer(manifest::init_manifests(c.app())); }},
    {"mark_game_as_uninstalled", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::mark_game_as_uninstalled(c.app(), c.text("gameId"))); }},
    {"read_company_manifest", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::read_company_manifest(c.app()))); }},
    {"read_game_manifest", Mode::Sync, {kApp, kGameId, kLanguage},
     [](const Call& c) {
       // Both keys are required. With only gameId sent, the body never runs and the error names
       // language.
       return answer(manifest::read_game_manifest(c.app(), c.text("gameId"), c.text("language")));
     }},
    {"save_install_directory", Mode::Sync,
     {kApp, kGameId, {"installDir", K::Text}, {"platform", K::Text}},
     [](const Call& c) {
       return answer(install::save_install_directory(c.app(), c.text("gameId"), c.text("installDir"),
                                                     c.text("platform")));
     }},
    {"sync_manifests_command", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::sync_manifests_command(c.app()))); }},
    {"update_game_installation", Mode::Sync,
     {kApp, kGameId, {"version", K::Text}, {"relativeExecutablePath", K::Text}},
     [](const Call& c) {
       return answer_json(install::update_game_installation(c.app(), c.text("gameId"), c.text("version"),
                                                            c.text("relativeExecutablePath")));
     }},
    {"write_company_manifest", Mode::Sync, {kApp, kContent},
     [](const Call& c) { return answer(manifest::write_company_manifest(c.app(), c.text("content"))); }},
    {"write_game_manifest", Mode::Sync, {kApp, kGameId, kLanguage, kContent},
     [](const Call& c) {
       return answer(manifest::write_game_manifest(c.app(), c.text("gameId"), c.text("language"),
                                                   c.text("content")));
     }},
};

// A strict comparison of neighbours proves order and uniqueness together, since two equal names
// fail it too. Names compare byte by byte: force_refresh_all_manifests precedes
// force_reload_manifest because f sorts before l.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
// The binary search in find_command relies on this order; a misplaced row could otherwise be
// reported as not found.
static_assert(sorted_and_unique(), "keep the command table sorted by name, one row per name");

}  // namespace

// The pointer refers to the static table, so it stays valid for the jobs that start_command queues
// with a reference to the row.
const CommandRow* find_command(std::string_view name) {
  auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                             [](const CommandRow& r, std::string_view n) { return r.name < n; });
  // The lower bound is only the first name not less than the one sought: get_install lands on
  // get_install_directory and must give null. The end test comes first because a name past the
  // last row has nothing to compare.
  return it != std::end(kCommands) && it->name == name ? &*it : nullptr;
}

std::size_t command_count() { return std::size(kCommands); }

}  // namespace quill::core
