/*
 * Builds the page shown in the browser after the sign-in redirect and writes it to the connection.
 * callback_response fills the markers of one template and puts an HTTP head in front;
 * render_callback_page supplies a nonce and sends the bytes. Logo and fonts are embedded as data
 * URLs, so the page needs no second request, which its content policy would block anyway.
 */
#include <sys/socket.h>

#include <string>

#include "auth0/callback_assets.h"
#include "auth0/callback_listener.h"
#include "auth0/login.h"
#include "auth0/texts.h"

namespace quill::auth0 {
namespace {

// Each __NAME__ marker is filled by callback_response, so a new one needs a matching replacement
// there. The script swaps the address for the bare path, which takes the code and state out of the
// browser's current history entry. The message paragraph must stay free of extra white space, or
// the :empty rule may no longer hide it on success.
constexpr std::string_view kTemplate = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>Quillmere Pellucine</title>
<style>
@font-face{font-family:"Plus Jakarta Sans";font-weight:400;src:url(data:font/woff2;base64,__FONT_400__) format("woff2")}
@font-face{font-family:"Plus Jakarta Sans";font-weight:700;src:url(data:font/woff2;base64,__FONT_700__) format("woff2")}
html,body{margin:0;min-height:100%}
body{min-height:100vh;display:flex;align-items:center;justify-content:center;color:#fff;
font-family:"Plus Jakarta Sans",system-ui,sans-serif;background:#0f1729;
background-image:radial-gradient(circle at 20% 15%,rgba(88,110,255,.18),transparent 45%),
radial-gradient(circle at 80% 85%,rgba(214,178,94,.14),transparent 45%)}
.card{box-sizing:border-box;width:calc(100% - 32px);max-width:500px;padding:36px 32px;border-radius:20px;
background:rgba(255,255,255,.04);border:1px solid rgba(255,255,255,.08);text-align:center}
.logo{width:56px;height:56px}
.product{margin:14px 0 22px;font-size:12px;letter-spacing:.14em;text-transform:uppercase;color:#98a2b3}
.badge{width:52px;height:52px;margin:0 auto 18px;border-radius:50%;display:flex;align-items:center;
justify-content:center;font-size:24px;font-weight:700;color:__STATUS_COLOR__;background:__STATUS_BACKGROUND__;
border:1px solid __STATUS_BORDER__;box-shadow:0 0 24px __STATUS_GLOW__}
h1{margin:0 0 10px;font-size:24px;font-weight:700}
.message{margin:0 0 18px;color:#98a2b3;font-size:15px;line-height:1.5}
.message:empty{display:none}
.closing{margin:0;color:#d0d5dd;font-size:14px}
</style>
</head>
<body>
<main class="card">
<img class="logo" alt="Quillmere" src="data:image/png;base64,__LOGO__">
<div class="product">Quillmere Pellucine</div>
<div class="badge">__STATUS_MARK__</div>
<h1>__HEADING__</h1>
<p class="message">__MESSAGE__</p>
<p class="closing">Return to the Quillmere Launcher</p>
</main>
<script nonce="__NONCE__">history.replaceState(null, "", "/oauth2/callback");</script>
</body>
</html>
)HTML";

// The search resumes behind the inserted text. Without that, replacing "&" with "&amp;" would find
// its own ampersand again and never end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string html_escape(std::string_view message) {
  std::string s(message);
  // The ampersand goes first: done later, it would turn the "&lt;" made from "<" into "&amp;lt;".
  replace_all(s, "&", "&amp;");
  replace_all(s, "<", "&lt;");
  replace_all(s, ">", "&gt;");
  replace_all(s, "\"", "&quot;");
  replace_all(s, "'", "&#39;");
  return s;
}

// 400 takes the default branch, as does a status not listed here.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Bad Request";
  }
}

}  // namespace

std::string callback_response(int status, std::string_view message, std::string_view nonce) {
  // Status 200 alone selects the success colours, mark and heading; every other status gets the
  // failure look.
  const bool ok = status == 200;
  std::string body(kTemplate);
  replace_all(body, "__LOGO__", logo_png_base64());
  replace_all(body, "__FONT_400__", font_400_woff2_base64());
  replace_all(body, "__FONT_700__", font_700_woff2_base64());
  replace_all(body, "__STATUS_COLOR__", ok ? "#d7ffe5" : "#ffe0e2");
  replace_all(body, "__STATUS_BACKGROUND__", ok ? "rgba(0,201,80,.13)" : "rgba(251,44,54,.14)");
  replace_all(body, "__STATUS_BORDER__", ok ? "rgba(0,201,80,.48)" : "rgba(251,44,54,.48)");
  replace_all(body, "__STATUS_GLOW__", ok ? "rgba(0,201,80,.22)" : "rgba(251,44,54,.18)");
  replace_all(body, "__STATUS_MARK__", ok ? "\u2713" : "!");
  replace_all(body, "__HEADING__", ok ? texts::kWelcome : texts::kFailedHeading);
  // Escaping happens here, so callers pass plain text; text escaped beforehand would show its
  // entities on the page.
  replace_all(body, "__MESSAGE__", html_escape(message));
  // The script tag and the policy header below must carry the same nonce, or the browser refuses
  // to run the script.
  replace_all(body, "__NONCE__", nonce);

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                     "\r\n";
  head += "Content-Type: text/html; charset=utf-8\r\n";
  // The length is counted in bytes and after all replacements. The check mark, for example, takes
  // three bytes in UTF-8, so a count of characters would cut the page short.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The page is reached through an address that can contain the authorization code, so neither it
  // nor its response should be kept in a cache.
  head += "Cache-Control: no-store\r\n";
  head += "Pragma: no-cache\r\n";
  // Everything is denied first, then data URLs for images and fonts, inline styles and the one
  // script with this nonce are let in. An asset loaded from a server would need a new entry here.
  head +=
      "Content-Security-Policy: default-src 'none'; img-src data:; font-src data:; style-src "
      "'unsafe-inline'; script-src 'nonce-" +
      std::string(nonce) +
      "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
  // Keeps the callback address, with its code and state, out of the Referer header.
  head += "Referrer-Policy: no-referrer\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  // The listener serves one request per connection, so the browser is told not to reuse it. The
  // second line break ends the head.
  head += "Connection: close\r\n\r\n";
  return head + body;
}

void render_callback_page(int connection_fd, int status, std::string_view message) {
  const std::string response = callback_response(status, message, random_url_safe_token(18));
  std::size_t sent = 0;
  while (sent < response.size()) {
    // send may take only part of the data, so the loop continues from sent. MSG_NOSIGNAL turns a
    // closed connection into an error return; otherwise SIGPIPE could end the process. A send
    // time-out set by the listener also ends the loop here.
    ssize_t n = ::send(connection_fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the browser went away; nothing to tell it
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace quill::auth0
