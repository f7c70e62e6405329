/*
 * Compares three string builders of the HTTP helpers with fixed literals: the text of a status
 * code, the form-encoded body and the Basic credentials.
 */
#include <gtest/gtest.h>

#include "util/http/client.h"
#include "util/http/status.h"

namespace quill::http {
namespace {

TEST(StatusText, ReasonPhrases) {
  struct Case {
    int code;
    std::string_view want;
  };
  // A code with no phrase keeps its number before the placeholder, so 103 gives "103 <unknown
  // status code>" and never an empty string.
  const Case cases[] = {
      {100, "100 Continue"},
      {200, "200 OK"},
      {203, "203 Non Authoritative Information"},
      {226, "226 IM Used"},
      {302, "302 Found"},
      {306, "306 <unknown status code>"},
      {308, "308 Permanent Redirect"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {425, "425 <unknown status code>"},
      {451, "451 Unavailable For Legal Reasons"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {509, "509 <unknown status code>"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
      {103, "103 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(status_text(c.code), c.want);
  }
}

TEST(FormEncoding, BytesAndPairs) {
  struct Case {
    FormPairs pairs;
    std::string_view want;
  };
  // Escaping goes byte by byte with uppercase hex: é is two bytes and gives %C3%A9. A space
  // becomes +, so a real + must become %2B. A pair of empty strings still writes its "=", while no
  // pairs give an empty body.
  const Case cases[] = {
      {{{"grant_type", "authorization_code"}, {"code", "a b&c=d"}},
       "grant_type=authorization_code&code=a+b%26c%3Dd"},
      {{{"redirect_uri", "http://127.0.0.1:42819/oauth2/callback"}},
       "redirect_uri=http%3A%2F%2F127.0.0.1%3A42819%2Foauth2%2Fcallback"},
      {{{"k", "*-._~+%\xC3\xA9"}}, "k=*-._%7E%2B%25%C3%A9"},
      {{{"", ""}}, "="},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(form_urlencode(c.pairs), c.want);
  }
}

TEST(BasicAuthorization, KeepsColonsAndBytes) {
  EXPECT_EQ(basic_authorization("admin@example.com", "pa:ss"), "Basic YWRtaW5AZXhhbXBsZS5jb206cGE6c3M=");
  EXPECT_EQ(basic_authorization("", ""), "Basic Og==");
}

}  // namespace
}  // namespace quill::http
