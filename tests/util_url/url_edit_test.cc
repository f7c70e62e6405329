// Building URLs from parts, and the raw views that the table does not show.
#include <gtest/gtest.h>

#include "util/url/url.h"

namespace quill::url {
namespace {

// EXPECT is used because ASSERT needs a function returning void. After a failure the caller gets a
// default Url, so the test goes on with the failure recorded.
Url must_parse(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(Url());
}

// Characters that would split or end a segment must be escaped, so a/b becomes a%2Fb. A given
// %2e%2e has its percent signs escaped, since it would otherwise be parsed as a dot segment. A
// backslash separates segments only in special schemes, so https escapes it and sc keeps it.
TEST(UrlPathSegments, EachValueIsExactlyOneSegment) {
  struct Case {
    std::string_view base;
    std::vector<std::string_view> values;
    std::string_view want;
  };
  const Case cases[] = {
      {"https://api.example.com/", {"launcher", "download", "quillmere-prod", "linux", "1.4.0"},
       "https://api.example.com/launcher/download/quillmere-prod/linux/1.4.0"},
      {"https://h/", {"a/b", "c\\d", "%2e%2e", "50%"}, "https://h/a%2Fb/c%5Cd/%252e%252e/50%25"},
      {"sc://h/", {"c\\d"}, "sc://h/c\\d"},
      {"https://h/", {"sp ace?#é", "..."}, "https://h/sp%20ace%3F%23%C3%A9/..."},
      {"https://h/", {"", "x"}, "https://h//x"},
      {"https://h/dir/", {"x"}, "https://h/dir/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    Url url = must_parse(c.base);
    url.pop_empty_path_segment();
    for (auto v : c.values) ASSERT_TRUE(url.append_path_segment(v)) << v;
    EXPECT_EQ(url.href(), c.want);
    // A built URL must equal what a caller gets by parsing the same text.
    EXPECT_EQ(must_parse(url.href()), url);
    EXPECT_EQ(url.path_segments().size(), must_parse(c.base).path_segments().size() - 1 + c.values.size());
  }
}

// A dot segment would vanish on reparsing and an opaque path has no segments to extend, so these
// calls return false and leave the URL unchanged.
TEST(UrlPathSegments, RefusesDotSegmentsAndOpaquePaths) {
  Url url = must_parse("https://h/a");
  EXPECT_FALSE(url.append_path_segment("."));
  EXPECT_FALSE(url.append_path_segment(".."));
  EXPECT_EQ(url.href(), "https://h/a");
  Url mail = must_parse("mailto:x@example.com");
  EXPECT_FALSE(mail.append_path_segment("y"));
  mail.pop_empty_path_segment();
  EXPECT_EQ(mail.href(), "mailto:x@example.com");
  Url kept = must_parse("https://h/a");
  kept.pop_empty_path_segment();  // last segment is not empty
  EXPECT_EQ(kept.href(), "https://h/a");
}

TEST(UrlQueryPairs, AppendsFormEncoded) {
  Url url = must_parse("https://tenant.example/authorize");
  // The first pair starts the query with a question mark and later ones are joined with &. Spaces
  // become + here, not %20.
  url.append_query_pair("response_type", "code");
  url.append_query_pair("redirect_uri", "http://127.0.0.1:42819/oauth2/callback");
  url.append_query_pair("scope", "openid profile email");
  EXPECT_EQ(url.href(),
            "https://tenant.example/authorize?response_type=code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A42819%2Foauth2%2Fcallback"
            "&scope=openid+profile+email");
  EXPECT_EQ(must_parse(url.href()), url);

  // The query is present but empty, so the pair is added without a leading &, and it goes in
  // before the fragment.
  Url bare = must_parse("https://h/p?#f");
  bare.append_query_pair("a", "b c");
  EXPECT_EQ(bare.href(), "https://h/p?a=b+c#f");
}

TEST(UrlViews, AbsentAndEmptyQueryAndFragmentDiffer) {
  struct Case {
    std::string_view in;
    std::optional<std::string> query, fragment;
  };
  // A bare ? or # gives an empty string, while a missing one gives nullopt.
  const Case cases[] = {
      {"https://h/", std::nullopt, std::nullopt},
      {"https://h/?", "", std::nullopt},
      {"https://h/#", std::nullopt, ""},
      {"https://h/?a=1#b", "a=1", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Url url = must_parse(c.in);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
  }
}

TEST(UrlViews, PortOrDefault) {
  struct Case {
    std::string_view in;
    std::optional<uint16_t> explicit_port, effective;
  };
  // A port equal to the scheme's default is dropped even when written out, so https with 443 has
  // no explicit port, while http with 443 keeps it. The scheme sc has no default, so both views
  // are empty unless a port is given.
  const Case cases[] = {
      {"https://h/", std::nullopt, 443},  {"https://h:443/", std::nullopt, 443},
      {"https://h:8443/", 8443, 8443},    {"http://h/", std::nullopt, 80},
      {"ws://h/", std::nullopt, 80},      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},     {"http://h:443/", 443, 443},
      {"sc://h/", std::nullopt, std::nullopt}, {"sc://h:80/", 80, 80},
      {"file:///x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Url url = must_parse(c.in);
    EXPECT_EQ(url.port_number(), c.explicit_port);
    EXPECT_EQ(url.port_or_default(), c.effective);
  }
}

TEST(UrlViews, HostPresenceAndSpecialness) {
  EXPECT_TRUE(must_parse("https://h/").has_host());
  // An empty host still counts as a host, unlike the URLs below that have no // part.
  EXPECT_TRUE(must_parse("file:///x").has_host());  // empty host
  EXPECT_FALSE(must_parse("mailto:a@b").has_host());
  EXPECT_FALSE(must_parse("sc:/x").has_host());
  EXPECT_TRUE(must_parse("mailto:a@b").has_opaque_path());
  // The scheme is matched without regard to case.
  EXPECT_TRUE(must_parse("WSS://h").is_special());
  EXPECT_FALSE(must_parse("app://localhost/").is_special());
}

}  // namespace
}  // namespace quill::url
