/*
 * Sends one HTTP request through libcurl and blocks until the response is complete or stopped.
 * configure checks the request and sets the options, run drives the transfer, and curl calls back
 * into on_header_line and on_body, which gather the response in one Transfer. deliver_head stands
 * between head and body: it applies the size limit and the head handler before body bytes are
 * used. Buffered and streaming sends share this path, and handlers run on the calling thread.
 */
#include "util/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "util/http/testing.h"
#include "util/http/texts.h"

namespace quill::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

void global_init() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // global setup is done before any handle is created.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// user:password@ never appears in an error text.
std::string url_for_text(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto host_start = scheme_end + 3;
  auto host_end = url.find_first_of("/?#", host_start);
  auto authority = url.substr(host_start, host_end == std::string_view::npos
                                              ? std::string_view::npos
                                              : host_end - host_start);
  // The search stays inside the authority, so an @ in a path or query is left alone. The last @
  // counts: the authority u:p@x@host comes down to host.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, host_start));
  out += url.substr(host_start + at + 1);
  return out;
}

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

// Field values and content types may not carry line breaks or other controls but tab.
bool is_field_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// Quotes and line breaks in a part's name or file name would end the
// Content-Disposition field early; write them as the HTML form encoder does.
std::string escape_disposition(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (c == '\0') out += "%00";
    else out += c;
  }
  return out;
}

std::optional<std::uint64_t> parse_length(const std::optional<std::string>& v) {
  // Nineteen digits always fit in 64 bits, so the loop cannot overflow. A longer, empty or
  // non-numeric value counts as no declared length.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  return n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    // On failure curl returns null and leaves the old list as it was, so the member changes only
    // on success and the destructor still frees everything.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// This is 16 MiB. A longer body is still taken in; it just grows by steps past this size.
constexpr std::uint64_t kReserveCap = 16u << 20;

// The state of one request, shared by both callbacks and the loop in run. It refers to the request
// instead of copying it, and curl holds its address, so both must stay in place while the transfer
// runs.
struct Transfer {
  explicit Transfer(const Request& r) : req(r) {}
  const Request& req;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;

  int status = 0;
  std::string reason;
  Headers headers;
  bool head_done = false;       // a complete non-1xx head has arrived
  bool head_delivered = false;  // the final head went through the checks below
  SteadyClock::time_point start{}, head_at{}, last_data{};

  std::string body;
  std::uint64_t received = 0;
  bool over_limit = false;  // we stopped because of body_limit
  bool aborted = false;     // a handler stopped us
  std::optional<std::uint64_t> declared;

  // Marks a 3xx head as a hop on the way, whose head is not handed out as the final one. Without a
  // Location there is nowhere to go, and a 304 answers a conditional request.
  bool follows(int code) const {
    return req.redirects.follow_at_most.has_value() && code >= 300 && code <= 399 &&
           code != 304 && headers.has("Location");
  }

  // Checks run once on the final response's head; false stops the transfer.
  bool deliver_head() {
    // Set before the checks, so they are not run a second time by run after they have stopped the
    // transfer.
    head_delivered = true;
    declared = parse_length(headers.get("Content-Length"));
    // A declared excess stops the transfer before any body byte is kept. The caller then gets a
    // Response with over_limit set, not a Failure.
    if (req.body_limit && declared && *declared > *req.body_limit) {
      over_limit = true;
      return false;
    }
    if (on_head && !(*on_head)(status, headers, declared)) {
      aborted = true;
      return false;
    }
    // Room for the declared body at once: a body of megabytes grown step by step is copied and
    // faulted in several times over. Capped, as the length is only the peer's word.
    if (!on_chunk && declared)
      body.reserve(std::size_t(std::min<std::uint64_t>(*declared, kReserveCap)));
    return true;
  }

  // The earliest limit of the current phase, or none; a timeout of zero is off. Until a head is
  // complete only head_timeout counts, from the start of the whole transfer. With a head at 2 s,
  // data last seen at 4 s, body_timeout 10 s and read_timeout 3 s, the candidates are 12 s and 7
  // s, so the result is 7 s.
  std::optional<SteadyClock::time_point> deadline() const {
    std::optional<SteadyClock::time_point> d;
    auto earliest = [&](SteadyClock::time_point t) { d = d ? std::min(*d, t) : t; };
    if (!head_done) {
      if (req.head_timeout.count() > 0) earliest(start + req.head_timeout);
      return d;
    }
    if (req.body_timeout.count() > 0) earliest(head_at + req.body_timeout);
    // Before the first body byte last_data is older than the head, so the later of the two is the
    // right base.
    if (req.read_timeout.count() > 0) earliest(std::max(head_at, last_data) + req.read_timeout);
    return d;
  }
};

// Called by curl for each header line. Returning anything but n makes curl end the transfer with
// CURLE_WRITE_ERROR, which is how a stop gets back to run.
size_t on_header_line(char* data, size_t size, size_t nitems, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * nitems;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response: an interim one, a redirect hop, or the final one.
    t.headers.clear();
    t.reason.clear();
    t.head_done = false;
    t.head_delivered = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      // In "HTTP/1.1 404 Not Found" rest starts at the 4: three digits give 404, and the reason
      // begins at offset 4. A status line without a reason leaves it empty.
      t.status = 0;
      for (size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
        t.status = t.status * 10 + (rest[i] - '0');
      if (rest.size() > 4) t.reason = std::string(trim(rest.substr(4)));
    }
    return n;
  }
  if (trim(line).empty()) {
    // A blank line ends a head. A 1xx head leaves head_done false, so head_timeout keeps running
    // until the real one arrives.
    if (t.status >= 200) {
      t.head_done = true;
      t.head_at = SteadyClock::now();
      if (!t.follows(t.status) && !t.deliver_head()) return 0;
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t.headers.add(std::string(trim(line.substr(0, colon))),
                  std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  t.last_data = SteadyClock::now();
  // A head passed over as a redirect hop is still undelivered; if curl hands over its body after
  // all, the checks and the head handler come before the first byte.
  if (!t.head_delivered && !t.deliver_head()) return 0;
  std::string_view bytes(data, n);
  bool stop = false;
  if (t.req.body_limit) {
    // With a limit of 10 and 8 bytes received, room is 3: two more bytes are within the limit,
    // while a third sets stop and leaves received at 11.
    std::uint64_t room = *t.req.body_limit + 1 - t.received;
    if (bytes.size() >= room) {
      // Keep exactly limit + 1 bytes so the caller sees the excess, then stop reading.
      bytes = bytes.substr(0, size_t(room));
      stop = true;
    }
  }
  t.received += bytes.size();
  if (t.on_chunk) {
    while (!bytes.empty()) {
      // The handler gets pieces of at most kChunkSize, however much curl delivers at once.
      auto chunk = bytes.substr(0, std::min(bytes.size(), kChunkSize));
      bytes.remove_prefix(chunk.size());
      if (!(*t.on_chunk)(chunk)) {
        t.aborted = true;
        return 0;
      }
    }
  } else {
    t.body.append(bytes);
  }
  // The stop waits until the bytes are stored or handed on, so the one byte of excess reaches the
  // caller too.
  if (stop) {
    t.over_limit = true;
    return 0;
  }
  return n;
}

// Builds "stage (url): detail", with the URL stripped of credentials first. The status stays 0
// unless the caller passes one.
Failure failure(FailureKind kind, std::string_view stage, const Request& req,
                std::string_view detail, int status = 0) {
  std::string text(stage);
  text += " (" + url_for_text(req.url) + "): ";
  text += detail;
  return Failure{kind, std::move(text), status};
}

Failure invalid(const Request& req, std::string_view detail) {
  return failure(FailureKind::Invalid, texts::kBuildStage, req, detail);
}

std::string describe(CURLcode code, const char* errbuf) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return std::string(texts::kTimedOut);
    case CURLE_TOO_MANY_REDIRECTS: return std::string(texts::kTooManyRedirects);
    case CURLE_UNSUPPORTED_PROTOCOL: return std::string(texts::kSchemeRefused);
    case CURLE_URL_MALFORMAT: return std::string(texts::kBadUrl);
    case CURLE_PEER_FAILED_VERIFICATION:
      return std::string(texts::kCertificate) + (errbuf[0] ? std::string(" (") + errbuf + ")" : "");
    default: break;
  }
  // curl's own buffer is preferred because it describes this transfer; the generic text for the
  // code is used when the buffer is empty.
  return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
}

struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_mime* mime = nullptr;
  ~EasyHandle() {
    curl_mime_free(mime);
    curl_easy_cleanup(h);
  }
};

// An easy handle has to leave the multi handle before it is cleaned up. added stays null until the
// add has succeeded, so the destructor removes only what is really in.
struct MultiHandle {
  CURLM* h = curl_multi_init();
  CURL* added = nullptr;
  ~MultiHandle() {
    if (added) curl_multi_remove_handle(h, added);
    curl_multi_cleanup(h);
  }
};

// Returns the first problem as a Failure, or nothing when the handle is ready. The lists and the
// form belong to the caller because curl keeps pointers to them and reads them during the
// transfer.
std::optional<Failure> configure(const Request& req, EasyHandle& e, CurlSlist& fields,
                                 CurlSlist& routes) {
  CURL* h = e.h;
  if (!is_token(req.method)) return invalid(req, texts::kBadMethod);
  for (const auto& f : req.headers.items()) {
    if (!is_token(f.name) || !is_field_value(f.value)) return invalid(req, texts::kBadHeader);
    // "Name;" is curl's way of sending a field with an empty value.
    if (!fields.append(f.value.empty() ? f.name + ";" : f.name + ": " + f.value))
      return invalid(req, texts::kClientInit);
  }
  // No 100-continue round trip: servers that ignore it would cost a second of waiting.
  if (!req.headers.has("Expect")) fields.append("Expect:");

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (req.redirects.follow_at_most) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A negative count is raised to 0, because curl takes -1 as no limit at all.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(std::max(0, *req.redirects.follow_at_most)));
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (req.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(req.timeout.count()));
  if (req.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(req.connect_timeout.count()));

  // Parts take precedence: when there are any, req.body is not sent. curl makes a form a POST, so
  // another method has to be set over it.
  if (!req.multipart.empty()) {
    e.mime = curl_mime_init(h);
    for (const auto& p : req.multipart) {
      if (p.content_type && (p.content_type->empty() || !is_field_value(*p.content_type)))
        return invalid(req, texts::kBadContentType);
      curl_mimepart* part = curl_mime_addpart(e.mime);
      curl_mime_name(part, escape_disposition(p.name).c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (p.file_name) curl_mime_filename(part, escape_disposition(*p.file_name).c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, e.mime);
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Naming HEAD as a custom method would leave curl waiting for a body; this option tells it
    // that none will come.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // POST keeps curl's browser-like switch to GET on 301/302/303; other methods stay.
    if (req.method == "POST" || !req.body.empty()) {
      // The explicit size lets the body contain zero bytes. curl does not copy the data, so
      // req.body must stay unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
      // curl would otherwise label every body as a form.
      if (!req.headers.has("Content-Type")) fields.append("Content-Type:");
    }
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  // Handed over after the last append above, since appending to an empty list gives it a new head.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, fields.list);

  auto seam = testing::detail::snapshot();
  if (seam.active()) {
    for (const auto& r : seam.connect_to) routes.append(r);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, routes.list);
    if (seam.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, seam.ca_file->c_str());
    // Switches off proxies for every host, so connections go by the routes given here.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  return std::nullopt;
}

SendResult run(const Request& req, const HeadHandler* on_head, const ChunkHandler* on_chunk) {
  global_init();
  // Declared before the multi handle and so destroyed after it: the multi handle lets go of the
  // easy one before that is cleaned up.
  EasyHandle e;
  MultiHandle m;
  if (!e.h || !m.h) return invalid(req, texts::kClientInit);
  CurlSlist fields, routes;
  if (auto bad = configure(req, e, fields, routes)) return *bad;

  Transfer t(req);
  t.on_head = on_head;
  t.on_chunk = on_chunk;
  // Starts empty so that describe can tell whether curl wrote anything.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  if (on_chunk) curl_easy_setopt(e.h, CURLOPT_BUFFERSIZE, long(kChunkSize));

  if (curl_multi_add_handle(m.h, e.h) != CURLM_OK) return invalid(req, texts::kClientInit);
  m.added = e.h;

  // Our own loop, so head, body and per-read deadlines hold to the millisecond.
  t.start = SteadyClock::now();
  CURLcode code = CURLE_OK;
  bool our_deadline = false;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(m.h, &running);
    if (mc != CURLM_OK) return invalid(req, curl_multi_strerror(mc));
    if (running == 0) {
      // Nothing running means the transfer has ended, well or badly; the outcome comes only
      // through this message queue.
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m.h, &left)) {
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
      }
      break;
    }
    int wait_ms = 1000;
    if (auto d = t.deadline()) {
      auto now = SteadyClock::now();
      // Checked after perform, so a transfer that finished in this round counts as finished even
      // when its deadline has just passed.
      if (now >= *d) {
        our_deadline = true;
        break;
      }
      // Rounded up, because a rest of 0.4 ms cut to 0 would make the loop spin. Polling returns
      // early on socket activity.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*d - now).count();
      wait_ms = int(std::min<long long>(left, wait_ms));
    }
    curl_multi_poll(m.h, nullptr, 0, wait_ms, nullptr);
  }

  std::string_view stage = t.head_done ? texts::kBodyStage : texts::kSendStage;
  // Without a complete head, a failure reports the send stage and status 0; afterwards it reports
  // the body stage and the status received.
  int head_status = t.head_done ? t.status : 0;
  if (our_deadline) return failure(FailureKind::Timeout, stage, req, texts::kTimedOut, head_status);
  // A callback that returns 0 shows up as CURLE_WRITE_ERROR, and the flags tell our own stops from
  // other write errors. An abort becomes a Failure, while an exceeded limit goes on to the
  // ordinary Response.
  bool stopped_by_us = code == CURLE_WRITE_ERROR && (t.over_limit || t.aborted);
  if (code == CURLE_WRITE_ERROR && t.aborted)
    return failure(FailureKind::Aborted, stage, req, texts::kAborted, head_status);
  if (code != CURLE_OK && !stopped_by_us) {
    auto kind = code == CURLE_OPERATION_TIMEDOUT ? FailureKind::Timeout : FailureKind::Transport;
    return failure(kind, stage, req, describe(code, errbuf), head_status);
  }
  // An empty body never reaches on_body: its head is delivered here.
  if (!t.head_delivered && !t.over_limit && !t.deliver_head()) {
    // If the checks fail without an abort, the declared length was over the limit, and the
    // Response below says so through over_limit.
    if (t.aborted) return failure(FailureKind::Aborted, stage, req, texts::kAborted, head_status);
  }

  Response r;
  r.status = t.status;
  r.reason = std::move(t.reason);
  r.headers = std::move(t.headers);
  r.body = std::move(t.body);
  r.content_length = t.declared;
  r.over_limit = t.over_limit;
  // Filled for redirects that were not followed, so the caller can decide about the next hop.
  if (r.status >= 300 && r.status <= 399) r.location = r.headers.get("Location");
  char* eff = nullptr;
  // The string belongs to the easy handle and is copied before that is cleaned up on return.
  if (curl_easy_getinfo(e.h, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) r.effective_url = eff;
  return r;
}

}  // namespace

SendResult send(const Request& req) { return run(req, nullptr, nullptr); }

SendResult send_streaming(const Request& req, const HeadHandler& on_head,
                          const ChunkHandler& on_chunk) {
  // Both handlers are used only during this call. The body of the returned Response stays empty,
  // as the bytes have gone to on_chunk.
  return run(req, &on_head, &on_chunk);
}

}  // namespace quill::http
