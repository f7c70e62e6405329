#pragma once
// Small helpers every suite with files and products needs.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "security/builtin_manifest.h"

namespace quill::fakes {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The compiled-in manifest with its hosts moved under quillmere.example. Same products,
// entitlements and paths; suites use it so they do not depend on this build's deployment hosts.
inline std::string test_security_manifest() {
  std::string s(security::BUILTIN_COMPANY_MANIFEST);
  const std::string from = "quillmere-varnholt.example", to = "quillmere.example";
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace quill::fakes
