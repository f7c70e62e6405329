#pragma once
// Blocking HTTP client over libcurl: one request per call, nothing shared between calls.
// Every request is limited to http and https, redirects included; curl keeps
// Authorization and Cookie fields off hops to another host or port.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/base/result.h"
#include "util/http/headers.h"
#include "util/http/status.h"

namespace quill::http {

struct RedirectPolicy {
  // Nothing: redirects are answers. A number: follow at most that many, one more fails.
  std::optional<int> follow_at_most;

  static RedirectPolicy none() { return {std::nullopt}; }
  static RedirectPolicy follow(int n) { return {n}; }
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;     // makes it a file part
  std::optional<std::string> content_type;  // e.g. "text/csv"
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::vector<FormPart> multipart;  // when not empty, sent instead of `body`

  // Zero means no limit of our own.
  std::chrono::milliseconds timeout{0};          // the whole exchange
  std::chrono::milliseconds connect_timeout{0};  // the connection (curl's default when 0)
  std::chrono::milliseconds head_timeout{0};     // from the start until the response head
  std::chrono::milliseconds body_timeout{0};     // from the head until the body's end
  std::chrono::milliseconds read_timeout{0};     // each wait for more of the body

  RedirectPolicy redirects = RedirectPolicy::follow(10);

  // Reads at most limit + 1 bytes; a declared Content-Length above it is refused unread.
  std::optional<std::uint64_t> body_limit;

  Request& bearer(std::string_view token);
  Request& basic(std::string_view user, std::string_view password);
  // These two set the body and its Content-Type, and turn a GET into a POST.
  // application/x-www-form-urlencoded body from pairs, in order.
  Request& form(const FormPairs& pairs);
  Request& json(std::string body);
};

struct Response {
  int status = 0;
  std::string reason;  // as the server wrote it; empty over HTTP/2
  Headers headers;
  std::string body;    // empty for streamed transfers
  std::optional<std::uint64_t> content_length;  // as declared
  // The body was larger than the limit: `body` holds limit + 1 bytes, or nothing when the
  // declared length was already too large.
  bool over_limit = false;
  std::optional<std::string> location;  // raw Location of a redirect that was not followed
  std::string effective_url;

  bool success() const { return status >= 200 && status <= 299; }
  std::string status_text() const { return http::status_text(status); }
};

enum class FailureKind {
  Invalid,    // the request could not be built; nothing was sent
  Transport,  // connection, TLS, protocol or redirect failure
  Timeout,
  Aborted,    // a callback of ours asked to stop
};

struct Failure {
  FailureKind kind = FailureKind::Transport;
  std::string text;
  int status = 0;  // the response's status when its head had arrived, else 0

  bool is_timeout() const { return kind == FailureKind::Timeout; }
  bool is_aborted() const { return kind == FailureKind::Aborted; }
  bool head_received() const { return status != 0; }
};

// A Response or a Failure; reads like quill::Result<Response>.
class [[nodiscard]] SendResult {
 public:
  SendResult(Response r) : v_(std::move(r)) {}
  SendResult(Failure f) : v_(std::move(f)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Response& value() & { return std::get<0>(v_); }
  const Response& value() const& { return std::get<0>(v_); }
  Response&& value() && { return std::get<0>(std::move(v_)); }
  Response* operator->() { return &value(); }
  const Response* operator->() const { return &value(); }
  Response& operator*() & { return value(); }
  const Failure& failure() const { return std::get<1>(v_); }
  const std::string& error() const { return failure().text; }
  bool is_timeout() const { return !ok() && failure().is_timeout(); }

  operator Result<Response>() && {
    if (ok()) return std::move(value());
    return err(failure().text);
  }

 private:
  std::variant<Response, Failure> v_;
};

SendResult send(const Request& req);

// Called once with the head of the final response; false stops the transfer.
using HeadHandler =
    std::function<bool(int status, const Headers& headers, std::optional<std::uint64_t> length)>;
// Called with the body in order, in slices of at most 8192 bytes each; false stops the transfer.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

inline constexpr std::size_t kChunkSize = 8192;

// Like send, but the body goes to on_chunk instead of Response::body. A stop asked by a
// handler ends with FailureKind::Aborted, never with a transport failure.
SendResult send_streaming(const Request& req, const HeadHandler& on_head,
                          const ChunkHandler& on_chunk);

// name=value&... with space as '+' and bytes other than letters, digits and *-._ as %XY.
std::string form_urlencode(const FormPairs& pairs);

// The body as UTF-8 text: a Latin-1 (or ASCII) charset is widened; anything else is read as
// UTF-8 with invalid sequences replaced, so a server's odd bytes never fail the caller.
std::string body_text(const Response& r);
std::string body_text(Response&& r);  // the same text, moved out of a valid UTF-8 body

// "Basic " and the Base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);

}  // namespace quill::http
