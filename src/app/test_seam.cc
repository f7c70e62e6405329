/*
 * Reads the test arguments and, if a seam file is named, applies its settings through the testing
 * hooks of the HTTP and shell layers. main() calls apply_test_arguments() before run() and exits
 * with status 2 on an error. apply_seam_file() works in two passes, validation and then
 * application, so a rejected file changes nothing.
 */
#include "app/test_seam.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/dialog_answers.h"
#include "shell/updater_plugin.h"
#include "util/http/testing.h"

namespace quill::app {
namespace {

using nlohmann::json;

bool is_loopback_ipv4(const std::string& ip) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  return a == 127 && b < 256 && c < 256 && d < 256;
}

// Accepts JSON integers from 1 to 65535; the text "443" and the number 443.0 both fail.
bool is_port(const json& v) { return v.is_number_integer() && v.get<long long>() > 0 && v.get<long long>() < 65536; }

Status apply_seam_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err("cannot read the test seam file " + path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  json seam = json::parse(text, nullptr, false);
  // Malformed JSON also ends here, because the parser returns a discarded value instead of
  // throwing.
  if (!seam.is_object()) return err("the test seam file is not a JSON object");

  // Everything is checked before anything is applied.
  const json routes = seam.value("routes", json::array());
  if (!routes.is_array()) return err("\"routes\" must be a list");
  for (const json& r : routes) {
    // The object test must come first, since value() throws on other types. A missing key becomes
    // null and fails its type check.
    if (!r.is_object() || !r.value("host", json()).is_string() || !is_port(r.value("port", json())) ||
        !r.value("to", json()).is_string() || !is_port(r.value("toPort", json())))
      return err("a route needs host, port, to and toPort: " + r.dump());
    if (!is_loopback_ipv4(r["to"].get<std::string>()))
      return err("a route may only lead to 127.0.0.0/8: " + r.dump());
  }
  for (const char* key : {"ca", "dialogAnswers"})
    if (seam.contains(key) && !seam[key].is_string()) return err(std::string("\"") + key + "\" must be a path");
  if (seam.contains("updaterPubkey") && !seam["updaterPubkey"].is_string())
    return err("\"updaterPubkey\" must be a text");

  // The direct lookups and conversions here rely on the checks above.
  for (const json& r : routes)
    http::testing::route_host(r["host"], r["port"].get<int>(), r["to"], r["toPort"].get<int>());
  if (seam.contains("ca")) http::testing::trust_ca(seam["ca"]);
  if (seam.contains("dialogAnswers")) shell::testing::answer_dialogs_from(seam["dialogAnswers"].get<std::string>());
  if (seam.contains("updaterPubkey")) shell::testing::use_updater_pubkey(seam["updaterPubkey"].get<std::string>());
  return {};
}

}  // namespace

Result<bool> apply_test_arguments(const std::vector<std::string>& args) {
  // As before the seam: anything that does not start with the switch leaves automation off.
  if (args.empty() || args[0] != "--automation") return false;
  if (args.size() == 1) return true;
  // Only the exact three-argument form goes on, so "--automation --test-seam" without a file is an
  // error, not plain automation.
  if (args.size() != 3 || args[1] != "--test-seam") return err("expected --automation [--test-seam FILE]");
  if (auto applied = apply_seam_file(args[2]); !applied) return err(applied.error());
  return true;
}

}  // namespace quill::app
