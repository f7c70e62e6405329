/*
 * Keeps process-wide test settings in one Seam. Each public function takes the same mutex, and
 * snapshot hands out a copy, so a later change does not reach a snapshot already taken.
 */
#include "util/http/testing.h"

#include <algorithm>
#include <mutex>

namespace quill::http::testing {
namespace {

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}

// The reference may be used only while seam_mutex is held.
detail::Seam& seam() {
  static detail::Seam s;
  return s;
}

}  // namespace

void route_host(std::string host, int port_from, std::string to_ip, int port_to) {
  // The closing colon stops port 80 from also matching routes for port 8080.
  std::string prefix = host + ":" + std::to_string(port_from) + ":";
  std::lock_guard lock(seam_mutex());
  auto& routes = seam().connect_to;
  // A later route for the same host and port replaces the earlier one.
  std::erase_if(routes, [&](const std::string& r) { return r.starts_with(prefix); });
  routes.push_back(prefix + to_ip + ":" + std::to_string(port_to));
}

void trust_ca(std::string pem_path) {
  std::lock_guard lock(seam_mutex());
  seam().ca_file = std::move(pem_path);
}

void reset() {
  std::lock_guard lock(seam_mutex());
  seam() = detail::Seam{};
}

detail::Seam detail::snapshot() {
  std::lock_guard lock(seam_mutex());
  return seam();
}

}  // namespace quill::http::testing
