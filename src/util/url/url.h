#pragma once
// URLs parsed and serialised the way browsers do (the WHATWG URL model): special
// schemes http, https, ws, wss, ftp and file, and any other scheme with an opaque
// host or an opaque path ("mailto:", "app:"). Two URLs are the same exactly when
// their href texts are equal.
//
// Domains outside ASCII become their "xn--" form, and "xn--" labels must decode to
// valid ones (see parse_host). Only http(s), ws(s) and ftp URLs have a tuple origin, and a blob: URL the origin of the
// http(s) URL inside it; every other scheme has the opaque origin "null".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/url/percent.h"

namespace quill::url {

class Url {
 public:
  // An absolute URL, or a reference resolved against `base`. Nothing on failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const;
  std::string origin() const;  // "https://example.com:8443", or "null" when opaque

  const std::string& scheme() const { return scheme_; }  // "https"
  std::string protocol() const { return scheme_ + ":"; }  // "https:"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  std::string hostname() const { return host_.value_or(""); }  // "[::1]" for IPv6
  std::string host() const;                                    // hostname and ":port"
  std::string port() const;  // "" when absent or the scheme's default
  std::optional<uint16_t> port_number() const { return port_; }
  // The explicit port, else the scheme's default port, else nothing.
  std::optional<uint16_t> port_or_default() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
  // Raw query and fragment: nothing when absent, "" for a bare '?' or '#'.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  const std::vector<std::string>& path_segments() const { return path_; }

  // Drops the last path segment when it is empty ("https://h/" has one).
  void pop_empty_path_segment();
  // Appends exactly one segment: the value is percent-encoded with '/', '%' (and '\'
  // for special schemes) included, so it can neither split nor escape upwards. Refuses
  // "." and "..", which would not survive a new parse, and URLs with opaque paths.
  bool append_path_segment(std::string_view value);
  // Adds name=value to the query, form-encoded.
  void append_query_pair(std::string_view name, std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;             // the path when opaque_path_
  std::vector<std::string> path_;  // the segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace quill::url
