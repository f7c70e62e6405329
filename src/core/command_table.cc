// Every command the page can call: name, mode (Sync runs on the calling thread, Async on the
// runtime), argument keys in decoding order, and the body that bears the command's name.
// Rows are sorted by name.
#include <algorithm>

#include "core/answer.h"
#include "core/command.h"
#include "manifest/dirs.h"

namespace quill::core {
namespace {

using K = ArgKind;
constexpr ArgSpec kApp{"appHandle", K::AppHandle};

constexpr CommandRow kCommands[] = {
    {"clean_bundle_for_update", Mode::Sync, {},
     [](const Call&) {
       manifest::clean_bundle_for_update();
       return Answer::success("null");
     }},
    {"get_manifests_dir", Mode::Sync, {kApp},
     [](const Call& c) { return answer(Result<std::string>(manifest::get_manifests_dir(c.app()))); }},
};

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
static_assert(sorted_and_unique(), "keep the command table sorted by name, one row per name");

}  // namespace

const CommandRow* find_command(std::string_view name) {
  auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                             [](const CommandRow& r, std::string_view n) { return r.name < n; });
  return it != std::end(kCommands) && it->name == name ? &*it : nullptr;
}

std::size_t command_count() { return std::size(kCommands); }

}  // namespace quill::core
