// Downloads with the digest check and the progress events on, over loopback HTTP and HTTPS:
// unlimited against curl piped through tee and openssl (the same work: write and hash), and
// from a server paced to 1 Gbit/s against plain curl.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/evp.h>

#include "../tests/fakes/test_certs.h"
#include "core/app.h"
#include "download/progress.h"
#include "download/stream.h"
#include "events.h"
#include "figures.h"
#include "inputs.h"
#include "measure.h"
#include "servers.h"
#include "util/http/testing.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

// Returns the 32 raw bytes of the digest, not hex text, since it is compared directly with the
// digest the download reports. The whole file is held in memory while it is hashed.
std::string file_sha256(const fs::path& p) {
  std::string bytes = read_file(p);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

// The launcher's download path: fetch, write and hash, with the worker's progress events.
double ours(const std::string& url, const fs::path& out, const std::string& want) {
  auto events = std::make_shared<CountingEvents>();
  quill::core::AppHandle app{events, nullptr};
  quill::download::ArtifactRequest req;
  req.url = url;
  req.game_id = "bench";
  // Nothing here changes the flag, so it stays false for the whole download.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto start = Clock::now();
  // Progress steps are turned into events inside the timed span, so their cost counts towards the
  // launcher's figure.
  auto got = quill::download::stream_archive(req, out, flag, start, [&](double pct) {
    quill::download::DownloadProgress p{"id", "bench", url, "build.zip", "/games", "linux",
                                        "downloading", pct, "Bench", "1.0"};
    (void)quill::download::emit_progress(app, p);
  });
  // The clock stops before the digest is compared. A download that is incomplete or has the wrong
  // digest ends the benchmark, so no time is reported for it.
  double s = seconds_since(start);
  if (got.kind != quill::download::StreamEnd::Kind::Complete || got.digest != want) {
    std::fprintf(stderr, "bench: the launcher's download failed or hashed wrong: %s\n",
                 got.error.c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

void download_figures(const fs::path& work, int runs) {
  const auto& certs = quill::fakes::test_certificates();
  // Lets the launcher's client accept the loopback server's test certificate. This is shared
  // state, undone by the reset at the end; curl gets the same CA as an argument.
  quill::http::testing::trust_ca(certs.ca_pem.string());
  const TlsFiles tls{certs.cert_pem, certs.key_pem};
  const std::vector<std::string> curl_tls = {"--cacert", certs.ca_pem.string()};

  const fs::path big = work / "artifact-512m.bin", paced_file = work / "artifact-256m.bin";
  make_random_file(big, std::uint64_t{512} << 20, 0x9e3779b97f4a7c15ull);
  make_random_file(paced_file, std::uint64_t{256} << 20, 0x7f4a7c159e3779b9ull);
  // Worked out once, before any timing, so the comparison in each run costs next to nothing.
  const std::string big_digest = file_sha256(big), paced_digest = file_sha256(paced_file);
  const fs::path out_ours = work / "download-ours.bin", out_anchor = work / "download-anchor.bin";
  // Both outputs are removed together, so neither side has an old file to overwrite.
  auto prepare = [&] {
    remove_output(out_ours);
    remove_output(out_anchor);
  };

  for (bool https : {false, true}) {
    const std::string proto = https ? "HTTPS" : "HTTP";
    LoopbackServer::Options o;
    o.file = big;
    if (https) o.tls = tls;
    LoopbackServer server(o);
    const std::string url = server.url("/build.zip");
    std::string pipeline = "curl -s --noproxy '*' ";
    if (https) pipeline += "--cacert '" + certs.ca_pem.string() + "' ";
    // The address and the output path are passed to sh as $1 and $2, so they need no quoting
    // inside the script. The extra "sh" in the argument list fills $0.
    pipeline += "\"$1\" | tee \"$2\" | openssl dgst -sha256 >/dev/null";
    auto p = alternate(
        runs, prepare, [&] { return ours(url, out_ours, big_digest); },
        [&] { return time_tool({"sh", "-c", pipeline, "sh", url, out_anchor.string()}); });
    report("download 512 MiB, loopback " + proto + ", digest on",
           "curl piped to tee and openssl dgst", p, "anchor/ours", ">= 0.95");
  }
  for (bool https : {false, true}) {
    const std::string proto = https ? "HTTPS" : "HTTP";
    LoopbackServer::Options o;
    o.file = paced_file;
    // 125e6 bytes a second is 1 Gbit/s. At that rate 256 MiB, or 268,435,456 bytes, takes about
    // 2.1 s whatever the client does, which is why the target is closer to 1 than in the unlimited
    // runs.
    o.bytes_per_second = 125e6;
    if (https) o.tls = tls;
    LoopbackServer server(o);
    const std::string url = server.url("/build.zip");
    // No shell is involved here, so the "*" for --noproxy is passed bare, without the quotes the
    // pipeline above needs.
    std::vector<std::string> curl = {"curl", "-s", "--noproxy", "*", "-o", out_anchor.string()};
    if (https) curl.insert(curl.end(), curl_tls.begin(), curl_tls.end());
    curl.push_back(url);
    auto p = alternate(
        runs, prepare, [&] { return ours(url, out_ours, paced_digest); },
        [&] { return time_tool(curl); });
    report("download 256 MiB at 1 Gbit/s, " + proto + ", digest on", "curl -o", p, "anchor/ours",
           ">= 0.98");
  }
  quill::http::testing::reset();
}

}  // namespace bench
