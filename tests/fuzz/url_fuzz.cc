// URLs. The input is a base, a reference and a path segment, one per line (an empty first line:
// no base). A parsed URL's href reads back as itself and is made of its parts; a segment
// appended stays one segment; percent- and form-encoding read back as what was encoded.
#include <string>

#include "fuzz/fuzz.h"
#include "util/url/percent.h"
#include "util/url/url.h"

namespace {

using quill::fuzz::require;
namespace url = quill::url;

void check_parts(const url::Url& u) {
  const std::string href = u.href();
  auto again = url::Url::parse(href);
  require(again && again->href() == href, "a URL's href reads back as itself");
  require(href.starts_with(u.protocol()), "the href begins with the scheme");
  const std::string tail = u.pathname() + (u.query() ? "?" + *u.query() : "") +
                           (u.fragment() ? "#" + *u.fragment() : "");
  require(href.ends_with(tail), "the href ends with path, query, fragment");
  require(again->origin() == u.origin(), "a URL read back has the same origin");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = quill::fuzz::bytes(data, size);
  const std::string_view base_text = quill::fuzz::take_until(rest, '\n');
  const std::string_view input = quill::fuzz::take_until(rest, '\n');
  const std::string_view segment = rest;

  std::optional<url::Url> base;
  if (!base_text.empty()) base = url::Url::parse(base_text);
  if (base) check_parts(*base);
  auto u = url::Url::parse(input, base ? &*base : nullptr);
  if (u) {
    check_parts(*u);
    url::Url more = *u;
    if (more.append_path_segment(segment)) {
      auto again = url::Url::parse(more.href());
      require(again && again->path_segments() == more.path_segments(),
              "an appended segment survives a new parse");
      require(again->path_segments().size() == u->path_segments().size() + 1,
              "an appended segment is one segment");
      require(url::percent_decode(again->path_segments().back()) == segment,
              "an appended segment decodes to its value");
    }
  }

  for (int n = 0; n <= static_cast<int>(url::EncodeSet::Unreserved); ++n) {
    const auto set = static_cast<url::EncodeSet>(n);
    if (!url::in_encode_set('%', set)) continue;  // a '%' left as it is would decode
    require(url::percent_decode(url::percent_encode(segment, set)) == segment, "percent-encoding reads back");
  }
  const url::FormPairs pairs = url::form_decode(input);
  require(url::form_decode(url::form_encode(pairs)) == pairs, "form encoding reads back");
  return 0;
}
