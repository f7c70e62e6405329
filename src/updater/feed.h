#pragma once
// The update feed's release description: `version`, `notes`, `pub_date`, and `platforms` keyed
// by target, each with `url` and `signature`, or one `url` and `signature` at the top level.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/semver.h"
#include "util/base/result.h"

namespace quill::updater {

inline constexpr std::string_view kTarget = "linux-x86_64";

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 of the .minisig file
  nlohmann::json raw;     // the whole document
};

// The release for `target`: its own entry of `platforms`, else the top-level pair.
Result<Release> parse_release(std::string_view text, std::string_view target = kTarget);

// The release when its version is a semantic version strictly newer than `current`, nothing
// when it is not newer; an error when either version is not a semantic version.
Result<std::optional<Release>> newer_release(std::string_view text, std::string_view current,
                                             std::string_view target = kTarget);

}  // namespace quill::updater
