// Request paths of the app:// origin against the asset table this build embeds. Every path
// resolves to an entry of the table (the page itself at worst), found under one of the names
// the path can mean; percent-decoding gives valid UTF-8. Read as a whole URI, the input counts
// as the app's own origin only when a URL parser finds that origin in it as well.
#include <cctype>
#include <string>

#include "app/config.h"
#include "fuzz/fuzz.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "util/url/url.h"
#include "util/base/text.h"

namespace {
using quill::fuzz::require;
namespace shell = quill::shell;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const shell::AssetIndex index(quill::app::embedded_asset_table());
  const std::string_view path = quill::fuzz::bytes(data, size);

  const std::string decoded = shell::percent_decode_path(path);
  require(quill::is_valid_utf8(decoded), "a decoded path is UTF-8");
  const shell::AssetEntry* e = shell::resolve_asset(index, path);
  require(e != nullptr, "every path resolves, to the page at worst");
  require(index.find(e->path) == e, "the entry is the table's own");
  std::string_view p = path;
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string name = shell::percent_decode_path(p);
  if (name.starts_with('/')) name.erase(0, 1);
  if (name.empty()) name = "index.html";
  require(e->path == "/" + name || e->path == "/" + name + ".html" || e->path == "/" + name + "/index.html" ||
              e->path == "/index.html",
          "the entry is one the path can mean");

  if (shell::url_origin(path) == shell::kAppOrigin) {
    // The origin check folds the host's case, which an opaque host keeps: app://LocalHost
    // counts too, and is served the same assets.
    auto u = quill::url::Url::parse(path);
    std::string host = u ? u->hostname() : "";
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    require(u && u->scheme() == "app" && host == "localhost" && !u->port_number() &&
                u->username().empty() && u->password().empty(),
            "only a URI of the app's origin counts as it");
  }
  return 0;
}
