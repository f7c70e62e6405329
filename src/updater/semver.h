#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence, pre-release identifiers
// included and build metadata ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // kept, never compared
};

// Nothing unless the whole text is one semantic version ("1.2.3-rc.1+build.5"); no leading
// "v", no leading zeros in numbers.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a precedes, equals or follows b.
int compare(const SemVer& a, const SemVer& b);

}  // namespace quill::updater
