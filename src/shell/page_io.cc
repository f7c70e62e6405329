#include "shell/page_io.h"

#include <string>

#include "util/base/text.h"

namespace quill::shell {
namespace {

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* e = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

// From a sized UTF-8 text an all-ASCII one (a manifest of megabytes) is copied as it is; from
// a C string JSC widens every character first. A text holding a NUL or bytes that are no UTF-8
// goes the old way, so it reads as it always did.
bool plain_text(const std::string& s) {
  return s.find('\0') == std::string::npos && is_valid_utf8(s);
}

JSCValue* sized_string(JSCContext* ctx, const std::string& s) {
  GBytes* bytes = g_bytes_new_static(s.data(), s.size());
  JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  return v;
}

JSCValue* string_value(JSCContext* ctx, const std::string& s) {
  return plain_text(s) ? sized_string(ctx, s) : jsc_value_new_string(ctx, s.c_str());
}

// A JSON text reaches the bridge as a string it parses. A text answer comes as the one item of
// an array, which the bridge hands on as it is: no JSON literal of it is written or parsed.
// A text that is not plain goes as its JSON literal, as every text answer once did.
JSCValue* answer_value(JSCContext* ctx, const core::Answer& a) {
  if (!a.text) return string_value(ctx, a.value);
  if (!plain_text(a.value)) return string_value(ctx, core::json_string(a.value));
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, sized_string(ctx, a.value));
  JSCValue* v = jsc_value_new_array_from_garray(ctx, items);
  g_ptr_array_unref(items);
  return v;
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void answer_request(WebKitURISchemeRequest* request, std::string body, int status, const char* type) {
  auto* owned = new std::string(std::move(body));
  GBytes* gb = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); },
                                          owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  // The page reads these too (Response.headers; compileStreaming wants application/wasm), and
  // the content type alone stays inside WebKit.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void answer_asset_request(WebKitURISchemeRequest* request, const AssetEntry* entry) {
  if (!entry) return fail(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto bytes = decompress_asset(*entry);
  if (!bytes) return fail(request, G_IO_ERROR_FAILED, bytes.error().c_str());
  answer_request(request, std::move(bytes).value(), 200, std::string(entry->content_type).c_str());
}

void finish_script_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, const core::Answer& a) {
  if (a.ok) {
    JSCValue* v = answer_value(ctx, a);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, a.value.c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

}  // namespace quill::shell
