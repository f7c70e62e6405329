// The updater plugin through the bridge, against a loopback feed: check, download with its
// channel messages, install over a stand-in executable; a tampered artifact is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "app/permissions.h"
#include "fakes/loopback_server.h"
#include "fakes/test_certs.h"
#include "patch/archive_builder.h"
#include "shell/bridge.h"
#include "shell/plugins.h"
#include "shell/updater_plugin.h"
#include "signing.h"
#include "updater/texts.h"
#include "util/base/encoding.h"
#include "util/http/testing.h"

namespace quill::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updater::testing::SigningKey;
using updater::testing::TempFolder;

// Drives the updater commands as a page would: a JSON message goes into the bridge, and the answer
// comes back through a callback that the fixture turns into a future. Update jobs run on threads
// of their own and fetch the feed and the artifact from a loopback server, while channel messages
// reach the fake host as scripts. A check yields an update handle, a download turns that into a
// bytes handle, and an install needs both. Feed, served bytes and the job list are shared between
// threads under one mutex. The jobs must be joined before the fixture's members go away.
constexpr const char* kToken = "t0k3n";
constexpr const char* kFeedUrl = "https://updates.quillmere.example/clients/quillmere/latest.json";

// Records the scripts it is given instead of running them. Background jobs can deliver from their
// own threads, so `scripts` is read and written under `mu`.
class Host : public shell::Host {
 public:
  void eval_script(std::string script) override {
    std::lock_guard lock(mu);
    scripts.push_back(std::move(script));
    delivered_cv.notify_all();
  }
  void open_dialog(const DialogOptions&, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  void exit_process(int) override {}
  Status restart_process() override { return {}; }
  void start_window_drag() override {}
  Status open_side_page(std::string) override { return {}; }
  void close_side_page() override {}

  // The messages delivered to one page callback, in delivery order.
  std::vector<json> delivered(std::uint64_t callback) {
    std::lock_guard lock(mu);
    std::vector<json> out;
    // For `__deliver(7,{"index":0})` the first group is 7 and the second is the JSON. The greedy
    // match runs to the last parenthesis, so parentheses inside a message do no harm.
    std::regex re(R"(__deliver\((\d+),(.*)\)$)");
    for (const auto& s : scripts) {
      std::smatch m;
      if (std::regex_search(s, m, re) && std::stoull(m[1]) == callback) out.push_back(json::parse(m[2].str()));
    }
    return out;
  }

  // Waits (bounded) until the page callback has been handed a message.
  bool wait_for_message(std::uint64_t callback) {
    std::unique_lock lock(mu);
    // The opening parenthesis and the comma belong to the mark, so waiting for 7 does not match 17
    // or 70.
    std::string mark = "__deliver(" + std::to_string(callback) + ",";
    // The predicate looks through the recorded scripts before sleeping, so a message that came
    // earlier counts too. After ten seconds without one the result is false.
    return delivered_cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(scripts.begin(), scripts.end(), [&](const std::string& s) { return s.find(mark) != std::string::npos; });
    });
  }

  std::mutex mu;
  std::condition_variable delivered_cv;
  std::vector<std::string> scripts;
};

// Holds a server's answer until the test opens it (bounded, so a failing test still ends).
struct Gate {
  // Once open it stays open, so a wait that begins after `open` returns at once.
  std::mutex mu;
  std::condition_variable cv;
  bool is_open = false;
  void wait() {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return is_open; });
  }
  void open() {
    std::lock_guard lock(mu);
    is_open = true;
    cv.notify_all();
  }
};

class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before the old launcher is written into it, since `write_file` does
    // not create folders or report a failed open.
    fs::create_directory(dir_.path / "bin");
    updater::testing::write_file(exe_, "old launcher");
    ::chmod(exe_.c_str(), 0755);
    quill::testing::write_tar_gz(dir_.path / "u.tar.gz",
                                 {{"quillmere-launcher", new_exe_, AE_IFREG, "", 0755}});
    artifact_ = fakes::slurp(dir_.path / "u.tar.gz");
    server_.route("updates.quillmere.example");
    // Both handlers read the shared fields at request time, so a later `set_feed` changes the
    // answers without registering the routes again.
    server_.on("GET", "/clients/quillmere/latest.json", [this](auto&, auto& res) {
      std::lock_guard lock(mu_);
      res.set_content(feed_.dump(), "application/json");
    });
    server_.on("GET", "/u.tar.gz", [this](auto&, auto& res) {
      std::lock_guard lock(mu_);
      res.set_content(served_, "application/gzip");
    });
    set_feed("0.0.63", artifact_);

    plugins::UpdaterOptions o;
    o.endpoints = {kFeedUrl};
    o.pubkey = key_.pubkey_setting();
    o.current_version = "0.0.62";
    o.executable = exe_;
    // Each job gets a real thread, so a command can still be running when the next one is sent.
    // The threads are kept for `TearDown` to join.
    o.run_in_background = [this](std::function<void()> job) {
      std::lock_guard lock(mu_);
      jobs_.emplace_back(std::move(job));
    };
    bridge_.add_plugin(plugins::resources());
    bridge_.add_plugin(plugins::updater(std::move(o)));
  }
  void TearDown() override {
    // Destroying a thread that is still joinable ends the process. Joining also comes before the
    // reset, so no job is still making requests when the HTTP test settings are cleared.
    for (auto& t : jobs_) t.join();
    http::testing::reset();
  }

  void set_feed(const std::string& version, const std::string& served) {
    // The signature is made over `artifact_`, not over `served`. Passing different bytes as
    // `served` therefore gives a feed whose signature does not fit the download.
    std::string sig = key_.sign(artifact_);
    std::lock_guard lock(mu_);
    feed_ = {{"version", version},
             {"notes", "Faster downloads"},
             {"pub_date", "2025-03-01T10:00:00Z"},
             {"platforms",
              {{"linux-x86_64", {{"url", "https://updates.quillmere.example/u.tar.gz"}, {"signature", base64_encode(sig)}}}}}};
    served_ = served;
  }

  // One call, answered later: the answer may come from a background job.
  std::future<core::Answer> start(std::string_view cmd, json args = json::object()) {
    // A promise can be moved but not copied, while a `std::function` needs a copyable callable,
    // hence the shared pointer. It also keeps the promise alive after `start` returns.
    auto answered = std::make_shared<std::promise<core::Answer>>();
    auto future = answered->get_future();
    // The token and the page's origin match those given to `bridge_`.
    bridge_.handle_message(json{{"cmd", cmd}, {"args", std::move(args)}, {"token", kToken}}.dump(), "main",
                           "app://localhost/index.html",
                           [answered](core::Answer a) { answered->set_value(std::move(a)); });
    return future;
  }
  static core::Answer answer(std::future<core::Answer>& future) {
    // A missing answer becomes a failed one after 30 seconds, so the test reports it instead of
    // hanging.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return core::Answer::failure("no answer");
    return future.get();
  }
  core::Answer call(std::string_view cmd, json args = json::object()) {
    auto future = start(cmd, std::move(args));
    return answer(future);
  }
  std::size_t requests_for(std::string_view path) const {
    auto all = server_.requests();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
  }

  // Members are built in this order: `exe_` and `key_` need the folder, and `bridge_` takes
  // `host_`. Destruction runs the other way, so the bridge goes before the host it was given.
  TempFolder dir_;
  fs::path exe_ = dir_.path / "bin" / "quillmere-launcher";
  std::string new_exe_ = "#!/bin/sh\necho 0.0.63\n" + std::string(200000, '#');
  std::string artifact_;
  SigningKey key_{dir_.path, "release"};
  fakes::LoopbackServer server_{{.https = true}};
  // Guards `feed_`, `served_` and `jobs_`.
  std::mutex mu_;
  json feed_;
  std::string served_;
  std::vector<std::thread> jobs_;
  Host host_;
  Bridge bridge_{host_, BridgeOptions{app::main_window_grant(), {"app://localhost"}, kToken}};
};

TEST_F(UpdaterPluginTest, ChecksDownloadsAndInstallsAVerifiedUpdate) {
  auto checked = call("plugin:updater|check");
  ASSERT_TRUE(checked.ok) << checked.value;
  json update = json::parse(checked.value);
  EXPECT_EQ(update["currentVersion"], "0.0.62");
  EXPECT_EQ(update["version"], "0.0.63");
  EXPECT_EQ(update["date"], "2025-03-01T10:00:00Z");
  EXPECT_EQ(update["body"], "Faster downloads");
  EXPECT_EQ(update["rawJson"]["platforms"]["linux-x86_64"]["url"], "https://updates.quillmere.example/u.tar.gz");
  std::uint32_t rid = update["rid"];

  // The number in the channel string is the callback id under which `delivered(7)` finds the
  // messages.
  auto downloaded = call("plugin:updater|download", {{"onEvent", "__CHANNEL__:7"}, {"rid", rid}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  auto messages = host_.delivered(7);
  // The least possible is Started, one Progress and Finished.
  ASSERT_GE(messages.size(), 3u);
  json started = {{"event", "Started"}, {"data", {{"contentLength", artifact_.size()}}}};
  EXPECT_EQ(messages.front()["message"], started);
  EXPECT_EQ(messages.back()["message"], (json{{"event", "Finished"}}));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Indexes must run from 0 without gaps, so a lost, repeated or reordered message shows up
    // here.
    EXPECT_EQ(messages[i]["index"], i);
    if (i > 0 && i + 1 < messages.size()) {
      EXPECT_EQ(messages[i]["message"]["event"], "Progress");
      total += messages[i]["message"]["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(total, artifact_.size());
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");  // nothing is written before install

  // The answer to a download is a bare JSON number, the handle of the downloaded bytes.
  std::uint32_t bytes = json::parse(downloaded.value);
  // A bytes handle in the place of the update handle must be refused, even though it is a live
  // handle.
  EXPECT_FALSE(call("plugin:updater|install", {{"updateRid", bytes}, {"bytesRid", bytes}}).ok);
  auto installed = call("plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(fakes::slurp(exe_), new_exe_);
  // Both handles are still open after the install; closing them is the caller's task.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", bytes}}).ok);
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
}

TEST_F(UpdaterPluginTest, RefusesATamperedArtifactAndOffersNothingNotNewer) {
  std::string tampered = artifact_;
  // One bit in the middle changes while the size stays the same, so a check of the length alone
  // would not notice.
  tampered[tampered.size() / 2] ^= 1;
  set_feed("0.0.63", tampered);
  json update = json::parse(call("plugin:updater|check").value);
  auto downloaded = call("plugin:updater|download", {{"onEvent", "__CHANNEL__:8"}, {"rid", update["rid"]}});
  ASSERT_FALSE(downloaded.ok);
  EXPECT_NE(downloaded.value.find("signature did not verify"), std::string::npos) << downloaded.value;
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");
  EXPECT_EQ(fs::directory_iterator(dir_.path / "bin")->path(), exe_);

  // The offered version now equals `current_version`, and an equal version counts as no update:
  // the call succeeds with null.
  set_feed("0.0.62", artifact_);
  auto same = call("plugin:updater|check");
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.value, "null");
  // A handle that no check gave out.
  EXPECT_FALSE(call("plugin:updater|download", {{"onEvent", "__CHANNEL__:9"}, {"rid", 999}}).ok);
}

// A header rebuilt while the first check and download run (the company manifest arriving)
// joins them: one request each, and each caller gets the same answer under its own handle.
TEST_F(UpdaterPluginTest, CallersThatComeWhileACheckOrDownloadRunsJoinIt) {
  // The handlers share ownership of the gates, because the server outlives this test body.
  auto feed_gate = std::make_shared<Gate>();
  auto body_gate = std::make_shared<Gate>();
  server_.on("GET", "/clients/quillmere/latest.json", [this, feed_gate](auto&, auto& res) {
    // The wait comes before `mu_` is taken. Holding the mutex here would block
    // `run_in_background`, which needs it to start a job, and the second check could not get
    // going.
    feed_gate->wait();
    std::lock_guard lock(mu_);
    res.set_content(feed_.dump(), "application/json");
  });
  server_.on("GET", "/u.tar.gz", [this, body_gate](auto&, auto& res) {
    std::string body;
    {
      std::lock_guard lock(mu_);
      // The provider runs after this handler has returned, so it gets its own copy of the bytes.
      body = served_;
    }
    // The head goes out at once; the body waits for the gate.
    res.set_content_provider(body.size(), "application/gzip", [body, body_gate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      body_gate->wait();
      return sink.write(body.data() + offset, body.size() - offset);
    });
  });

  // Both checks are sent while the gate is shut, so the first cannot have finished when the second
  // arrives.
  auto first = start("plugin:updater|check");
  auto second = start("plugin:updater|check");
  feed_gate->open();
  auto a = answer(first), b = answer(second);
  ASSERT_TRUE(a.ok && b.ok) << a.value << " / " << b.value;
  json ua = json::parse(a.value), ub = json::parse(b.value);
  EXPECT_EQ(ua["version"], "0.0.63");
  EXPECT_EQ(ub["version"], "0.0.63");
  // A shared answer still gives each caller a separate handle, which the closing steps below
  // depend on.
  EXPECT_NE(ua["rid"], ub["rid"]);
  EXPECT_EQ(requests_for("/clients/quillmere/latest.json"), 1u);

  auto download_a = start("plugin:updater|download", {{"onEvent", "__CHANNEL__:7"}, {"rid", ua["rid"]}});
  // Started needs just the response head, so it arrives while the body is still held back. The
  // second download is then sure to come in the middle of the first.
  ASSERT_TRUE(host_.wait_for_message(7));  // its download has started
  auto download_b = start("plugin:updater|download", {{"onEvent", "__CHANNEL__:8"}, {"rid", ub["rid"]}});
  body_gate->open();
  auto bytes_a = answer(download_a), bytes_b = answer(download_b);
  ASSERT_TRUE(bytes_a.ok && bytes_b.ok) << bytes_a.value << " / " << bytes_b.value;
  EXPECT_EQ(requests_for("/u.tar.gz"), 1u);
  for (std::uint64_t channel : {7, 8}) {
    SCOPED_TRACE(channel);
    auto messages = host_.delivered(channel);
    // The late caller must get Started as well. How its progress is split is left open; the sum
    // below has to cover the whole artifact.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front()["message"], (json{{"event", "Started"}, {"data", {{"contentLength", artifact_.size()}}}}));
    EXPECT_EQ(messages.back()["message"], (json{{"event", "Finished"}}));
    std::uint64_t total = 0;
    for (const auto& m : messages)
      if (m["message"]["event"] == "Progress") total += m["message"]["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(total, artifact_.size());
  }

  // The bytes are each caller's own: one widget letting go leaves the other's update whole.
  std::uint32_t rid_b = ub["rid"], bytes_rid_b = json::parse(bytes_b.value);
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", json::parse(bytes_a.value)}}).ok);
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", ua["rid"]}}).ok);
  // The bytes handle is still good, but the first update handle was closed above, so the install
  // is refused.
  EXPECT_FALSE(call("plugin:updater|install", {{"updateRid", ua["rid"]}, {"bytesRid", bytes_rid_b}}).ok);
  auto installed = call("plugin:updater|install", {{"updateRid", rid_b}, {"bytesRid", bytes_rid_b}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(fakes::slurp(exe_), new_exe_);
}

// A launcher installed by the package manager would download at every start an update it can
// never install, and hold the player in its dialog: it is told to use the package manager.
TEST_F(UpdaterPluginTest, ALauncherThatCannotReplaceItselfIsOfferedNoDownload) {
  // Without write permission on the folder the executable cannot be replaced in it. The parent,
  // made by `mkdtemp` for its owner alone, is opened up so that another user can reach `bin`.
  fs::permissions(dir_.path / "bin", fs::perms(0555));
  fs::permissions(dir_.path, fs::perms(0755));
  fs::path ca = dir_.path / "ca.pem";
  auto check_as_user = [&] {
    return updater::testing::as_ordinary_user(
        [&] {
          auto a = call("plugin:updater|check");
          // The callback hands back one string, so the prefix carries whether the call succeeded.
          return (a.ok ? "answered " : "refused ") + a.value;
        },
        [&] {  // the test CA's folder is root's own
          fs::copy_file(fakes::test_certificates().ca_pem, ca, fs::copy_options::overwrite_existing);
          fs::permissions(ca, fs::perms(0644));
          http::testing::trust_ca(ca.string());
        });
  };
  EXPECT_EQ(check_as_user(), "refused " + updater::texts::read_only_install((dir_.path / "bin").string()));
  // With nothing newer on offer, the read-only folder must not turn the check into an error.
  set_feed("0.0.62", artifact_);
  EXPECT_EQ(check_as_user(), "answered null");  // nothing newer: nothing to say
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/u.tar.gz");
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");
}

}  // namespace
}  // namespace quill::shell
