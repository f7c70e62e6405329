// Every command the page can call: name, mode (Sync runs on the commands' serial lane, Async
// on the runtime), argument keys in decoding order, and the body that bears the command's name.
// Rows are sorted by name.
#include "app/command_table.h"

#include <algorithm>

#include "core/answer.h"
#include "download/commands.h"
#include "admin/commands.h"
#include "auth/game_server.h"
#include "auth0/commands.h"
#include "auth0/config.h"
#include "install/commands.h"
#include "install/version_status.h"
#include "launch/launch.h"
#include "manifest/dirs.h"
#include "manifest/game_manifests.h"
#include "manifest/sync.h"
#include "print_and_play/commands.h"

namespace quill::app {
namespace {

using core::Answer;
using core::answer;
using core::answer_json;
using core::answer_text;
using core::ArgSpec;
using core::Call;
using core::CommandRow;
using core::Mode;
using K = core::ArgKind;
// Argument specs used by several rows. The string is the key the page sends, and the lambdas below
// ask for it again by the same spelling, as in c.text("gameId"), so a renamed key has to change in
// both places.
constexpr ArgSpec kApp{"appHandle", K::AppHandle};
constexpr ArgSpec kGameId{"gameId", K::Text};
constexpr ArgSpec kLanguage{"language", K::Text};
constexpr ArgSpec kContent{"content", K::Text};
// Fetched with c.state() and no key. It gives the admin commands the shared AdminCredentials, so
// rows without it cannot touch the held sign-in.
constexpr ArgSpec kState{"state", K::State};
constexpr ArgSpec kApiUri{"apiUri", K::Text};
constexpr ArgSpec kEmail{"email", K::Text};
// The third member is the reader for this record. Rows fetch the result as auth0::Auth0Config, so
// the type named there has to agree with what the reader produces.
constexpr ArgSpec kAuth0Config{"config", K::Record, auth0::read_auth0_config_arg};

// Each lambda captures nothing and takes all its input from the Call, which lets the table be a
// compile-time constant. To add a command, insert its row at its sorted place, list each argument
// the lambda fetches, match the accessor to the kind (text for Text, opt_text for OptText, flag
// for Bool), and raise the asserted count below. Bodies that return finished JSON text go through
// answer_json, while a Status or a plain value goes through answer.
constexpr CommandRow kCommands[] = {
    {"admin_create_invites", Mode::Async, {kState, kApiUri, kGameId, {"count", K::U32}},
     [](const Call& c) {
       // K::U32 matches the std::uint32_t parameter, so the count needs no narrowing on its way to
       // the request body.
       return answer_json(
           admin::admin_create_invites(c.state(), c.text("apiUri"), c.text("gameId"), c.u32("count")));
     }},
    {"admin_get_entitlements", Mode::Async, {kState, kApiUri, kEmail},
     [](const Call& c) {
       return answer_json(admin::admin_get_entitlements(c.state(), c.text("apiUri"), c.text("email")));
     }},
    {"admin_grant_entitlement", Mode::Async, {kState, kApiUri, kEmail, kGameId},
     [](const Call& c) {
       // Email and game id are both strings, so swapping them would still compile; keep them in
       // the order of the function's parameters.
       return answer_json(admin::admin_grant_entitlement(c.state(), c.text("apiUri"), c.text("email"),
                                                         c.text("gameId")));
     }},
    {"admin_is_authed", Mode::Sync, {kState},
     [](const Call& c) { return answer(admin::admin_is_authed(c.state())); }},
    {"admin_list_invites", Mode::Async, {kState, kApiUri, kGameId, {"includeUsed", K::Bool}},
     [](const Call& c) {
       // The flag is a required Bool here; only the command's body decides to leave it out of the
       // query when it is false.
       return answer_json(admin::admin_list_invites(c.state(), c.text("apiUri"), c.text("gameId"),
                                                    c.flag("includeUsed")));
     }},
    {"admin_login", Mode::Async, {kState, kApiUri, kEmail, {"password", K::Text}},
     [](const Call& c) {
       // Takes the state because a successful sign-in stores the pair there, for admin_is_authed
       // and the other admin rows to find. The page gets no data back, only success or an error.
       return answer(admin::admin_login(c.state(), c.text("apiUri"), c.text("email"), c.text("password")));
     }},
    {"admin_logout", Mode::Sync, {kState},
     [](const Call& c) { return answer(admin::admin_logout(c.state())); }},
    {"admin_promote_user", Mode::Async, {kState, kApiUri, kEmail},
     [](const Call& c) {
       return answer_json(admin::admin_promote_user(c.state(), c.text("apiUri"), c.text("email")));
     }},
    {"admin_reingest_quillmere_card_data", Mode::Async, {kApiUri, {"authGameId", K::Text}},
     [](const Call& c) {
       // Has no state argument, so it works whether or not an administrator is signed in. Its key
       // is "authGameId", not the shared "gameId".
       return answer_json(
           admin::admin_reingest_quillmere_card_data(c.text("apiUri"), c.text("authGameId")));
     }},
    {"admin_revoke_entitlement", Mode::Async, {kState, kApiUri, kEmail, kGameId},
     [](const Call& c) {
       // Takes the same arguments as the grant row, so the page can switch between the two by
       // command name alone.
       return answer_json(admin::admin_revoke_entitlement(c.state(), c.text("apiUri"), c.text("email"),
                                                          c.text("gameId")));
     }},
    {"admin_upload_card_data", Mode::Async,
     {kState, kApiUri, {"filePath", K::Text}, {"partialUpdate", K::Bool}},
     [](const Call& c) {
       // The path is just text from the page at this point; the command's body checks that the
       // file dialog returned it before reading anything.
       return answer_json(admin::admin_upload_card_data(c.state(), c.text("apiUri"), c.text("filePath"),
                                                        c.flag("partialUpdate")));
     }},
    {"auth_cancel_auth0_login", Mode::Sync, {kGameId},
     [](const Call& c) { return answer(auth0::auth_cancel_auth0_login(c.text("gameId"))); }},
    {"auth_get_auth0_session", Mode::Async, {kApp, kGameId, kAuth0Config},
     [](const Call& c) {
       // Async, unlike auth_cancel_auth0_login, so the cancel row does not have to queue behind
       // this one on the serial lane.
       return answer_json(auth0::auth_get_auth0_session(c.app(), c.text("gameId"),
                                                        c.record<auth0::Auth0Config>("config")));
     }},
    {"auth_get_email", Mode::Sync, {kGameId},
     [](const Call& c) {
       // The explicit Result gives answer the type it works on. Having no email is then a
       // successful answer holding an empty optional, not an error.
       return answer(Result<std::optional<std::string>>(auth::auth_get_email(c.text("gameId"))));
     }},
    {"auth_get_player", Mode::Async, {kApiUri, kGameId},
     [](const Call& c) { return answer_json(auth::auth_get_player(c.text("apiUri"), c.text("gameId"))); }},
    {"auth_get_token", Mode::Async, {kGameId},
     [](const Call& c) { return answer(auth::auth_get_token(c.text("gameId"))); }},
    {"auth_has_token", Mode::Sync, {kGameId},
     [](const Call& c) { return answer(Result<bool>(auth::auth_has_token(c.text("gameId")))); }},
    {"auth_login", Mode::Async, {kApiUri, kEmail, {"password", K::Text}, kGameId},
     [](const Call& c) {
       // Four strings in a row: address, email, password, game id. The compiler cannot notice a
       // swap, so compare with the function's declaration when editing.
       return answer(
           auth::auth_login(c.text("apiUri"), c.text("email"), c.text("password"), c.text("gameId")));
     }},
    {"auth_login_auth0", Mode::Async, {kApp, kGameId, kAuth0Config},
     [](const Call& c) {
       // Runs on the runtime while auth_cancel_auth0_login is Sync, so a cancel can be handled
       // while this sign-in is still waiting.
       return answer_json(
           auth0::auth_login_auth0(c.app(), c.text("gameId"), c.record<auth0::Auth0Config>("config")));
     }},
    {"auth_logout", Mode::Sync, {kGameId},
     [](const Call& c) { return answer(auth::auth_logout(c.text("gameId"))); }},
    {"auth_logout_auth0", Mode::Async, {kApp, kGameId},
     [](const Call& c) { return answer(auth0::auth_logout_auth0(c.app(), c.text("gameId"))); }},
    {"auth_signup", Mode::Async,
     {kApiUri, kEmail, {"password", K::Text}, {"inviteCode", K::Text}, kGameId},
     [](const Call& c) {
       // Here the invite code sits between password and game id, so the argument order is not
       // simply that of auth_login with one more at the end.
       return answer(auth::auth_signup(c.text("apiUri"), c.text("email"), c.text("password"),
                                       c.text("inviteCode"), c.text("gameId")));
     }},
    {"cancel_download", Mode::Sync, {kApp, {"downloadId", K::Text}},
     [](const Call& c) { return answer(download::cancel_download(c.app(), c.text("downloadId"))); }},
    {"check_game_installation", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::check_game_installation(c.app(), c.text("gameId"))); }},
    {"clean_bundle_for_update", Mode::Sync, {},
     [](const Call&) {
       // The call's result is not used, so the row builds its own answer. "null" is the JSON that
       // the page also receives from commands returning a Status.
       manifest::clean_bundle_for_update();
       return Answer::success("null");
     }},
    {"download_game", Mode::Sync,
     {kApp, kGameId, {"url", K::Text}, {"installDir", K::Text}, {"platform", K::Text},
      {"version", K::OptText}, {"gameName", K::OptText}},
     [](const Call& c) {
       // Both this row and cancel_download are Sync and share the serial lane, so a cancel is
       // handled only after this call has returned. Version and game name are OptText and have to
       // be fetched with opt_text; the four strings before them are required.
       return answer(download::download_game(c.app(), c.text("gameId"), c.text("url"),
                                             c.text("installDir"), c.text("platform"),
                                             c.opt_text("version"), c.opt_text("gameName")));
     }},
    {"force_refresh_all_manifests", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::force_refresh_all_manifests(c.app()))); }},
    {"force_reload_manifest", Mode::Sync, {kApp, kGameId, kLanguage},
     [](const Call& c) {
       return answer_text(manifest::force_reload_manifest(c.app(), c.text("gameId"), c.text("language")));
     }},
    {"get_default_install_dir", Mode::Sync, {},
     [](const Call&) { return answer(install::get_default_install_dir()); }},
    {"get_game_installation", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer_json(install::get_game_installation(c.app(), c.text("gameId"))); }},
    {"get_game_version_status", Mode::Sync, {kApp, kGameId, {"language", K::OptText}},
     [](const Call& c) {
       // The language is optional here, while the rows that read, write or reload a game manifest
       // require it through kLanguage.
       return answer_json(
           install::get_game_version_status(c.app(), c.text("gameId"), c.opt_text("language")));
     }},
    {"get_install_directory", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::get_install_directory(c.app(), c.text("gameId"))); }},
    {"get_manifests_dir", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::get_manifests_dir(c.app()))); }},
    {"init_manifests", Mode::Sync, {kApp},
     [](const Call& c) { return answer(manifest::init_manifests(c.app())); }},
    {"launch_game", Mode::Sync, {kApp, kGameId, {"args", K::OptTextList}},
     [](const Call& c) { return answer(launch::launch_game(c.app(), c.text("gameId"), c.opt_list("args"))); }},
    {"mark_game_as_uninstalled", Mode::Sync, {kApp, kGameId},
     [](const Call& c) { return answer(install::mark_game_as_uninstalled(c.app(), c.text("gameId"))); }},
    {"print_and_play_clear_layout_config", Mode::Sync, {},
     [](const Call&) { return answer(print_and_play::print_and_play_clear_layout_config()); }},
    {"print_and_play_fetch_card_art", Mode::Async,
     {kApiUri, {"artName", K::Text}, {"size", K::OptText}, {"gameId", K::OptText}},
     [](const Call& c) {
       // The one print-and-play row that is Async, and the only one that takes an API address.
       // Size and game id may be left out by the page.
       return answer(print_and_play::print_and_play_fetch_card_art(
           c.text("apiUri"), c.text("artName"), c.opt_text("size"), c.opt_text("gameId")));
     }},
    {"print_and_play_load_layout_config", Mode::Sync, {},
     [](const Call&) { return answer(print_and_play::print_and_play_load_layout_config()); }},
    {"print_and_play_open_pdf", Mode::Sync, {kApp, {"path", K::Text}},
     [](const Call& c) { return answer(print_and_play::print_and_play_open_pdf(c.app(), c.text("path"))); }},
    {"print_and_play_save_layout_config", Mode::Sync, {{{"configJson", K::Text}}},
     [](const Call& c) {
       // The layout arrives as one JSON text rather than as a Record, so the table does not look
       // at its structure.
       return answer(print_and_play::print_and_play_save_layout_config(c.text("configJson")));
     }},
    {"read_company_manifest", Mode::Sync, {kApp},
     [](const Call& c) { return answer_text(Result<std::string>(manifest::read_company_manifest(c.app()))); }},
    {"read_game_manifest", Mode::Sync, {kApp, kGameId, kLanguage},
     [](const Call& c) {
       // The pair of game id and language selects the manifest; write_game_manifest takes the same
       // two before its content.
       return answer_text(manifest::read_game_manifest(c.app(), c.text("gameId"), c.text("language")));
     }},
    {"save_install_directory", Mode::Sync,
     {kApp, kGameId, {"installDir", K::Text}, {"platform", K::Text}},
     [](const Call& c) {
       return answer(install::save_install_directory(c.app(), c.text("gameId"), c.text("installDir"),
                                                     c.text("platform")));
     }},
    {"save_print_and_play_pdf", Mode::Sync,
     {{{"fileName", K::Text}, {"pdfBase64", K::Text}, {"piece", K::OptText}}},
     [](const Call& c) {
       // The PDF comes as Base64 text because JSON has no type for raw bytes.
       return answer(print_and_play::save_print_and_play_pdf(c.text("fileName"), c.text("pdfBase64"),
                                                             c.opt_text("piece")));
     }},
    {"sync_manifests_command", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::sync_manifests_command(c.app()))); }},
    {"update_game_installation", Mode::Sync,
     {kApp, kGameId, {"version", K::Text}, {"relativeExecutablePath", K::Text}},
     [](const Call& c) {
       // Answers with JSON, unlike save_install_directory above, which goes through answer.
       return answer_json(install::update_game_installation(c.app(), c.text("gameId"), c.text("version"),
                                                            c.text("relativeExecutablePath")));
     }},
    {"write_company_manifest", Mode::Sync, {kApp, kContent},
     [](const Call& c) { return answer(manifest::write_company_manifest(c.app(), c.text("content"))); }},
    {"write_game_manifest", Mode::Sync, {kApp, kGameId, kLanguage, kContent},
     [](const Call& c) {
       // Content comes last, after the two keys that select the manifest. All three are strings,
       // so a swap would compile.
       return answer(manifest::write_game_manifest(c.app(), c.text("gameId"), c.text("language"),
                                                   c.text("content")));
     }},
};

// Compares each row with the one before it. The strict '<' also rejects equal names, so one test
// covers both order and uniqueness. A name sorts before its own extensions: "auth_login" comes
// before "auth_login_auth0". Starting at 1 keeps i - 1 in range.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
// find_command searches by halving and could miss a misplaced row at run time; this makes such a
// row stop the build instead.
static_assert(sorted_and_unique(), "keep the command table sorted by name, one row per name");
// Adding or removing a row has to change this number too, so a row lost in an edit does not go
// unnoticed.
static_assert(std::size(kCommands) == 49, "the page knows 49 commands");

}  // namespace

// The span points into the constant table, so nothing is copied and it stays valid for the whole
// run.
std::span<const CommandRow> command_rows() { return kCommands; }

// Finds the row with exactly this name, case included, or returns null, which the caller has to
// test before use. The pointer refers to the constant table and is not to be freed.
const CommandRow* find_command(std::string_view name) {
  // Gives the first row whose name is not less than the one sought, which is a match only if the
  // name exists.
  auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                             [](const CommandRow& r, std::string_view n) { return r.name < n; });
  // The end test has to come first, since a name beyond the last row, such as "zzz", leaves
  // nothing to dereference. An unknown "auth_log" lands on "auth_login", and the name comparison
  // turns that into null.
  return it != std::end(kCommands) && it->name == name ? &*it : nullptr;
}

std::size_t command_count() { return std::size(kCommands); }

// Counts afresh from the rows' modes, so it cannot drift from the table. At present 17 of the 49
// rows are Async, which leaves 32 on the serial lane.
std::size_t async_command_count() {
  return static_cast<std::size_t>(std::count_if(std::begin(kCommands), std::end(kCommands),
                                                [](const CommandRow& r) { return r.mode == Mode::Async; }));
}

}  // namespace quill::app
