#include "shell/body_call.h"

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

struct BodyRead {
  GInputStream* in;
  std::string body;
  std::string page_uri;
  Reply reply;
  std::function<void(std::string, std::string, Reply)> take;
  ~BodyRead() { g_object_unref(in); }
};

constexpr gsize kReadAtOnce = 1u << 20;

void read_on(BodyRead* read);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  if (!bytes) return read->reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
  gsize size = 0;
  const char* at = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  bool over = read->body.size() + size > kMaxBodyCall;
  if (!over) read->body.append(at, size);
  g_bytes_unref(bytes);
  if (over) return read->reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
  if (size == 0) return read->take(std::move(read->body), std::move(read->page_uri), std::move(read->reply));
  read_on(read.release());
}

void read_on(BodyRead* read) {
  g_input_stream_read_bytes_async(read->in, kReadAtOnce, G_PRIORITY_DEFAULT, nullptr, on_read, read);
}

}  // namespace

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
  if (!in) {
    reply(core::Answer::failure(std::string(texts::kInvalidMessage)));
    return true;
  }
  read_on(new BodyRead{in, {}, page ? page : "", std::move(reply), std::move(take)});
  return true;
}

}  // namespace quill::shell
