#pragma once
// Test seam for the HTTP client, settable from C++ only: no environment variable or file
// can redirect a shipped launcher. While any of it is set, proxies are bypassed too.
#include <optional>
#include <string>
#include <vector>

namespace quill::http::testing {

// Connections for host:port_from go to to_ip:port_to; the URL's host name (TLS name,
// Host header, origin checks) stays as written.
void route_host(std::string host, int port_from, std::string to_ip, int port_to);
// Certificates are checked against this CA bundle instead of the system's.
void trust_ca(std::string pem_path);
void reset();

namespace detail {
struct Seam {
  std::vector<std::string> connect_to;  // "host:port:ip:port"
  std::optional<std::string> ca_file;
  bool active() const { return !connect_to.empty() || ca_file.has_value(); }
};
Seam snapshot();
}  // namespace detail

}  // namespace quill::http::testing
