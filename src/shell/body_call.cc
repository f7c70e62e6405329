#include "shell/body_call.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/answer.h"
#include "shell/context.h"
#include "shell/page_io.h"
#include "shell/texts.h"

namespace quill::shell {
namespace {

// The page tells an answer from a failure by the status alone.
void respond(WebKitURISchemeRequest* request, const core::Answer& a) {
  if (!a.ok) return answer_request(request, a.value, 500, "text/plain; charset=utf-8");
  answer_request(request, a.text ? core::json_string(a.value) : a.value, 200, "application/json");
}

// Answers the request once; one never answered fails when the last copy of the reply goes.
struct PendingRequest {
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() {
    WebKitURISchemeRequest* r = request;
    bool done = answered;
    run_on_main([r, done] {
      if (!done) respond(r, core::Answer::failure("the call ended without an answer"));
      g_object_unref(r);
    });
  }
  void answer(core::Answer a) {
    {
      std::lock_guard lock(mu);
      if (answered) return;
      answered = true;
    }
    auto* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    run_on_main([r, a = std::move(a)] {
      respond(r, a);
      g_object_unref(r);
    });
  }
  WebKitURISchemeRequest* request;
  std::mutex mu;
  bool answered = false;
};

// The body is read straight into the buffer it is handed on in, which grows by doubling: a
// piece of megabytes is not copied chunk by chunk on the window's thread.
struct BodyRead {
  GInputStream* in;
  std::string body;
  std::size_t filled = 0;
  std::string page_uri;
  Reply reply;
  std::function<void(std::string, std::string, Reply)> take;
  GWeakRef view;  // the sending page's view
  ~BodyRead() {
    g_object_unref(in);
    g_weak_ref_clear(&view);
  }
};

constexpr const char* kPageEnded = "quill-page-ended";

bool sender_alive(BodyRead& read) {
  GObject* view = static_cast<GObject*>(g_weak_ref_get(&read.view));
  bool alive = view && !g_object_get_data(view, kPageEnded);
  if (view) g_object_unref(view);
  return alive;
}

constexpr std::size_t kFirstRead = 1u << 20;

void read_on(std::unique_ptr<BodyRead> read);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (got < 0) return read->reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
  if (got == 0) {
    if (!sender_alive(*read)) return read->reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
    read->body.resize(read->filled);
    return read->take(std::move(read->body), std::move(read->page_uri), std::move(read->reply));
  }
  read->filled += static_cast<std::size_t>(got);
  read_on(std::move(read));
}

void read_on(std::unique_ptr<BodyRead> read) {
  // Room for one byte past the cap is enough to tell a body that is too long.
  if (read->filled > kMaxBodyCall)
    return read->reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
  if (read->filled == read->body.size())
    read->body.resize(std::min(kMaxBodyCall + 1, std::max(kFirstRead, 2 * read->filled)));
  char* room = read->body.data() + read->filled;
  gsize size = read->body.size() - read->filled;
  GInputStream* in = read->in;
  g_input_stream_read_async(in, room, size, G_PRIORITY_DEFAULT, nullptr, on_read, read.release());
}

}  // namespace

void mark_page_ended(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kPageEnded, GINT_TO_POINTER(1));
}

bool take_body_call(WebKitURISchemeRequest* request,
                    std::function<void(std::string body, std::string page_uri, Reply reply)> take) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!method || std::string_view(method) != "POST" || !path || std::string_view(path) != kBodyCallPath)
    return false;
  auto pending = std::make_shared<PendingRequest>(request);
  Reply reply = [pending](core::Answer a) { pending->answer(std::move(a)); };
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* call = headers ? soup_message_headers_get_one(headers, kBodyCallHeader) : nullptr;
  char* head = call ? g_uri_unescape_string(call, nullptr) : nullptr;
  if (!head || std::strchr(head, '\n')) {
    g_free(head);
    if (in) g_object_unref(in);
    reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
    return true;
  }
  // The call heads the buffer and the body is read in after it: the bridge takes them so.
  std::string buffer = std::string(head) + '\n';
  g_free(head);
  // An empty body comes without a stream: the call's text is empty.
  if (!in) {
    take(std::move(buffer), page ? page : "", std::move(reply));
    return true;
  }
  std::size_t filled = buffer.size();
  auto read = std::unique_ptr<BodyRead>(
      new BodyRead{in, std::move(buffer), filled, page ? page : "", std::move(reply), std::move(take), {}});
  g_weak_ref_init(&read->view, view);
  read_on(std::move(read));
  return true;
}

}  // namespace quill::shell
