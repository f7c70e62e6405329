/*
 * Turns the bytes of one connection into a Reply and builds the matching HTTP head and body.
 * read_head collects input up to the empty line, and judge_request then splits that buffer into
 * lines and words and checks the request line, the headers and the secret. The pieces are
 * string_views into the caller's buffer, so the buffer must outlive them. No state is kept between
 * calls, and failures come back as Reply values.
 */
#include "handoff/request.h"

#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "handoff/texts.h"
#include "util/base/text.h"

namespace quill::handoff {
namespace {

// No default label, so a compiler can warn when a new Reply has no case; the return after the
// switch covers values outside the enum.
std::string_view status_line(Reply r) {
  switch (r) {
    case Reply::Ok: return "200 OK";
    case Reply::BadRequest: return "400 Bad Request";
    case Reply::Forbidden: return "403 Forbidden";
    case Reply::NotFound: return "404 Not Found";
    case Reply::MethodNotAllowed: return "405 Method Not Allowed";
    case Reply::TooLarge: return "431 Request Header Fields Too Large";
    case Reply::Failed: return "500 Internal Server Error";
  }
  return "500 Internal Server Error";
}

bool is_http_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Runs of spaces count as one separator, and leading or trailing ones yield no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_http_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_http_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Cut at LF; the CR before an LF and any further trailing CRs go with it.
std::vector<std::string_view> split_lines(std::string_view head) {
  // "a\r\n\r\nb" gives "a", "" and "b"; the empty line is what ends the headers in judge_request.
  // A final LF adds no further line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t lf = head.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? head.size() : lf;
    std::string_view line = head.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Header names ignore case in HTTP. Only the received name is lowered, so kSecretHeader must
// itself be written in lower case.
bool is_secret_header(std::string_view name) {
  constexpr std::string_view want = texts::kSecretHeader;
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view reply_body(Reply r) {
  switch (r) {
    case Reply::Ok: return "";
    case Reply::BadRequest: return "bad request";
    case Reply::Forbidden: return "forbidden";
    case Reply::NotFound: return "not found";
    case Reply::MethodNotAllowed: return "method not allowed";
    case Reply::TooLarge: return "request too large";
    case Reply::Failed: return "handoff failed";
  }
  return "handoff failed";
}

// body_length is in bytes and must match what is sent after the head. "Connection: close" holds
// because the server answers one request per connection.
std::string reply_head(Reply r, std::size_t body_length) {
  std::string head = "HTTP/1.1 ";
  head += status_line(r);
  head += "\r\nContent-Type: application/json\r\nContent-Length: ";
  head += std::to_string(body_length);
  head +=
      "\r\nCache-Control: no-store\r\nPragma: no-cache\r\nConnection: close\r\n"
      "X-Content-Type-Options: nosniff\r\n\r\n";
  return head;
}

bool secret_matches(std::string_view value, std::string_view secret) {
  // Kept as size_t: lengths 64 and 320 differ by 256 here, which a single byte would cut to 0.
  std::size_t diff = value.size() ^ secret.size();
  // Runs over the whole secret whatever the value holds, with 0 standing in for missing bytes;
  // returning at the first difference would show in the timing.
  for (std::size_t i = 0; i < secret.size(); ++i) {
    unsigned char v = i < value.size() ? static_cast<unsigned char>(value[i]) : 0;
    diff |= static_cast<unsigned char>(secret[i]) ^ v;
  }
  return diff == 0;
}

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(in4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return std::memcmp(&in6.sin6_addr, &in6addr_loopback, sizeof(in6_addr)) == 0;
  }
  return false;
}

// The order of checks decides the answer: a GET for another path is NotFound, a GET for the right
// path MethodNotAllowed. The path must match exactly, so one with a query string is NotFound too.
Reply judge_request(std::string_view head, std::string_view secret) {
  if (!is_valid_utf8(head)) return Reply::BadRequest;
  std::vector<std::string_view> lines = split_lines(head);
  std::vector<std::string_view> words =
      split_words(lines.empty() ? std::string_view() : lines.front());
  if (words.size() != 3 || (words[2] != "HTTP/1.0" && words[2] != "HTTP/1.1") ||
      words[1] != texts::kPath) {
    return Reply::NotFound;
  }
  if (words[0] != "POST") return Reply::MethodNotAllowed;

  bool seen = false;
  std::string_view value;
  // Goes on after the secret is found, so a repeated secret header or a later line without a colon
  // still makes the request bad.
  for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) return Reply::BadRequest;
    if (!is_secret_header(lines[i].substr(0, colon))) continue;
    if (seen) return Reply::BadRequest;
    seen = true;
    value = trim_white_space(lines[i].substr(colon + 1));
  }
  if (!seen || !secret_matches(value, secret)) return Reply::Forbidden;
  return Reply::Ok;
}

std::variant<std::string, Reply> read_head(HeadSource& src, Clock& clock,
                                           std::chrono::steady_clock::time_point deadline,
                                           std::chrono::milliseconds read_timeout) {
  using std::chrono::milliseconds;
  std::string buf;
  char chunk[1024];
  for (;;) {
    // Rounded up, so 0.4 ms left becomes 1 ms and zero means the deadline has really passed.
    auto left = std::chrono::ceil<milliseconds>(deadline - clock.mono_now());
    if (left <= milliseconds(0)) return Reply::BadRequest;
    ssize_t n = src.read(chunk, sizeof chunk, std::min(left, read_timeout));
    if (n <= 0) return Reply::BadRequest;
    // The four-byte terminator may be split between reads, so the search steps back three bytes:
    // with 1024 bytes ending in "\r\n\r" and then "\n", it starts at 1021 and finds it there.
    std::size_t from = buf.size() < 3 ? 0 : buf.size() - 3;
    buf.append(chunk, static_cast<std::size_t>(n));
    // Tested before the search, and on everything read, including body bytes that came along with
    // the head.
    if (buf.size() > kMaxHead) return Reply::TooLarge;
    if (buf.size() >= 4 && buf.find("\r\n\r\n", from) != std::string::npos) return buf;
  }
}

}  // namespace quill::handoff
