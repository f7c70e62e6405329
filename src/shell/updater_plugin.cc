#include "shell/updater_plugin.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/texts.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/texts.h"
#include "util/base/platform.h"

namespace quill::shell::plugins {

using nlohmann::json;

namespace {

// A release the page was offered; its rid is the update handle.
struct PendingUpdate {
  updater::Release release;
};

// Bytes that have verified against the key, kept only in memory; callers that joined one
// download share its bytes, each under its own update handle.
struct VerifiedBytes {
  std::shared_ptr<const PendingUpdate> update;
  std::shared_ptr<const std::string> bytes;
};

bool same_release(const updater::Release& a, const updater::Release& b) {
  return a.version == b.version && a.url == b.url && a.signature == b.signature;
}

// Progress pieces are gathered so the page is not handed one message per 8 KiB.
constexpr std::size_t kProgressStep = 64 * 1024;

core::Answer ok_json(const json& v) { return core::Answer::success(v.dump(-1, ' ', false, json::error_handler_t::replace)); }
core::Answer fail(std::string text) { return core::Answer::failure(std::move(text)); }

std::optional<std::uint32_t> rid_arg(PluginCall& c, const char* key) {
  if (c.args.contains(key) && c.args[key].is_number_unsigned()) {
    auto v = c.args[key].get<std::uint64_t>();
    if (v <= UINT32_MAX) return static_cast<std::uint32_t>(v);
  }
  c.reply(fail(texts::invalid_plugin_args(c.key, std::string("missing or invalid `") + key + "`")));
  return std::nullopt;
}

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// What one check found: a failure, nothing newer (no update), or an update to offer.
struct CheckOutcome {
  std::optional<std::string> failure;
  std::shared_ptr<PendingUpdate> update;
  json answer;  // without its rid, which each caller gets for itself
};

// One caller of a download: where its progress goes and who hears the end.
struct DownloadCaller {
  Channel channel;
  Reply reply;
  std::shared_ptr<const PendingUpdate> update;
};

// The download in flight and what its callers have been told so far, so a caller that joins
// late starts from the same count.
struct Fetch {
  updater::Release release;
  std::vector<DownloadCaller> callers;
  bool started = false;
  std::optional<std::uint64_t> length;
  std::uint64_t reported = 0;
  std::size_t unreported = 0;
  bool finished = false;

  void to_all(const json& message) {
    for (auto& c : callers) c.channel.send(message);
  }
  void flush() {
    if (unreported == 0) return;
    to_all({{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
    reported += unreported;
    unreported = 0;
  }
  static json started_message(std::optional<std::uint64_t> length) {
    json data = json::object();
    if (length) data["contentLength"] = *length;
    return {{"event", "Started"}, {"data", data}};
  }
  void catch_up(DownloadCaller& c) const {
    if (started) c.channel.send(started_message(length));
    if (reported > 0) c.channel.send({{"event", "Progress"}, {"data", {{"chunkLength", reported}}}});
    if (finished) c.channel.send({{"event", "Finished"}});
  }
};

// One check and one download at a time for the whole process: a header rebuilt while they run
// joins them instead of asking the server again.
struct Shared {
  UpdaterOptions options;
  std::mutex mu;
  std::vector<Reply> check_callers;  // a check runs while this is not empty
  std::shared_ptr<Fetch> fetch;      // the download in flight, if any

  void background(std::function<void()> job) const {
    auto guarded = [job = std::move(job)] {
      try {
        job();
      } catch (const std::exception&) {
      }
    };
    if (options.run_in_background) return options.run_in_background(std::move(guarded));
    std::thread(std::move(guarded)).detach();
  }
};

CheckOutcome run_check(const UpdaterOptions& o) {
  if (o.endpoints.empty()) return {std::string(updater::texts::kNoEndpoint), nullptr, {}};
  std::string last_error;
  for (const auto& endpoint : o.endpoints) {
    auto body = updater::fetch_feed(endpoint, o.limits);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto release = updater::newer_release(*body, o.current_version, o.target);
    if (!release) return {release.error(), nullptr, {}};
    if (!*release) return {};
    // A launcher installed by the package manager is told so here, instead of downloading
    // an update at every start that it can never install.
    if (Status s = updater::can_replace_installed(o.executable); !s) return {s.error(), nullptr, {}};
    auto update = std::make_shared<PendingUpdate>(PendingUpdate{std::move(**release)});
    const auto& r = update->release;
    json answer = {{"rid", 0},
                   {"currentVersion", o.current_version},
                   {"version", r.version},
                   {"date", optional_text(r.pub_date)},
                   {"body", optional_text(r.notes)},
                   {"rawJson", r.raw}};
    return {std::nullopt, std::move(update), std::move(answer)};
  }
  return {last_error, nullptr, {}};
}

void check(const std::shared_ptr<Shared>& shared, Bridge& bridge, PluginCall& c) {
  {
    std::lock_guard lock(shared->mu);
    shared->check_callers.push_back(c.reply);
    if (shared->check_callers.size() > 1) return;  // joins the check that runs
  }
  shared->background([shared, &bridge] {
    CheckOutcome outcome;
    try {
      outcome = run_check(shared->options);
    } catch (const std::exception& e) {
      outcome = {e.what(), nullptr, {}};
    }
    std::vector<Reply> callers;
    {
      std::lock_guard lock(shared->mu);
      callers.swap(shared->check_callers);
    }
    for (auto& reply : callers) {
      if (outcome.failure) {
        reply(fail(*outcome.failure));
      } else if (!outcome.update) {
        reply(ok_json(nullptr));
      } else {
        json answer = outcome.answer;
        answer["rid"] = bridge.resources().add(outcome.update);
        reply(ok_json(answer));
      }
    }
  });
}

// Runs the download of fetch->release and answers every caller that joined it.
void run_download(const std::shared_ptr<Shared>& shared, Bridge& bridge, const std::shared_ptr<Fetch>& fetch) {
  const auto& o = shared->options;
  updater::DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    std::lock_guard lock(shared->mu);
    fetch->started = true;
    fetch->length = length;
    fetch->to_all(Fetch::started_message(length));
  };
  events.progress = [&](std::size_t n) {
    std::lock_guard lock(shared->mu);
    fetch->unreported += n;
    if (fetch->unreported >= kProgressStep) fetch->flush();
  };
  events.finished = [&] {
    std::lock_guard lock(shared->mu);
    fetch->flush();
    fetch->finished = true;
    fetch->to_all({{"event", "Finished"}});
  };
  std::optional<std::string> failure;
  std::shared_ptr<const std::string> kept;
  try {
    auto bytes = updater::download_artifact(fetch->release.url, o.limits, events);
    if (!bytes) {
      failure = bytes.error();
    } else if (Status v = updater::verify_update(o.pubkey, fetch->release.signature, *bytes); !v) {
      failure = v.error();  // the bytes go with this scope
    } else {
      kept = std::make_shared<const std::string>(std::move(*bytes));
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::vector<DownloadCaller> callers;
  {
    std::lock_guard lock(shared->mu);
    callers.swap(fetch->callers);
    if (shared->fetch == fetch) shared->fetch.reset();
  }
  for (auto& caller : callers) {
    if (failure) {
      caller.reply(fail(*failure));
      continue;
    }
    auto bytes = std::make_shared<VerifiedBytes>(VerifiedBytes{caller.update, kept});
    caller.reply(ok_json(bridge.resources().add(bytes)));
  }
}

void download(const std::shared_ptr<Shared>& shared, Bridge& bridge, PluginCall& c) {
  auto channel = bridge.channel_from(c.args.contains("onEvent") ? c.args["onEvent"] : json());
  if (!channel) return c.reply(fail(texts::invalid_plugin_args(c.key, "missing or invalid `onEvent`")));
  auto rid = rid_arg(c, "rid");
  if (!rid) return;
  auto update = bridge.resources().get<PendingUpdate>(*rid);
  if (!update) return c.reply(fail(texts::invalid_resource(*rid)));
  DownloadCaller caller{*channel, c.reply, update};
  std::shared_ptr<Fetch> fetch;
  {
    std::lock_guard lock(shared->mu);
    if (shared->fetch) {
      if (same_release(shared->fetch->release, update->release)) {
        shared->fetch->catch_up(caller);
        shared->fetch->callers.push_back(std::move(caller));
        return;
      }
    } else {
      fetch = shared->fetch = std::make_shared<Fetch>();
      fetch->release = update->release;
      fetch->callers.push_back(std::move(caller));
    }
  }
  if (!fetch) return c.reply(fail(std::string(updater::texts::kOtherDownloadRunning)));
  shared->background([shared, &bridge, fetch] { run_download(shared, bridge, fetch); });
}

void install(const std::shared_ptr<Shared>& shared, Bridge& bridge, PluginCall& c) {
  auto update_rid = rid_arg(c, "updateRid");
  if (!update_rid) return;
  auto bytes_rid = rid_arg(c, "bytesRid");
  if (!bytes_rid) return;
  auto update = bridge.resources().get<PendingUpdate>(*update_rid);
  if (!update) return c.reply(fail(texts::invalid_resource(*update_rid)));
  auto bytes = bridge.resources().get<VerifiedBytes>(*bytes_rid);
  if (!bytes) return c.reply(fail(texts::invalid_resource(*bytes_rid)));
  if (bytes->update != update)
    return c.reply(fail(texts::invalid_plugin_args(c.key, "the bytes belong to another update")));
  shared->background([shared, bytes, reply = c.reply] {
    Status s = updater::install_update(*bytes->bytes, shared->options.executable);
    reply(s ? ok_json(nullptr) : fail(s.error()));
  });
}

std::mutex g_test_key_mu;
std::optional<std::string> g_test_key;

}  // namespace

UpdaterOptions updater_options(const json& settings, std::string current_version) {
  UpdaterOptions o;
  o.current_version = std::move(current_version);
  if (settings.is_object()) {
    if (settings.contains("endpoints") && settings["endpoints"].is_array())
      for (const auto& e : settings["endpoints"])
        if (e.is_string()) o.endpoints.push_back(e.get<std::string>());
    if (settings.contains("pubkey") && settings["pubkey"].is_string())
      o.pubkey = settings["pubkey"].get<std::string>();
  }
  {
    std::lock_guard lock(g_test_key_mu);
    if (g_test_key) o.pubkey = *g_test_key;
  }
  if (auto exe = platform::executable_path()) o.executable = *exe;
  return o;
}

Plugin updater(UpdaterOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  Plugin p{"updater", {}, {}};
  p.commands["check"] = [shared](Bridge& b, PluginCall& c) { check(shared, b, c); };
  p.commands["download"] = [shared](Bridge& b, PluginCall& c) { download(shared, b, c); };
  p.commands["install"] = [shared](Bridge& b, PluginCall& c) { install(shared, b, c); };
  return p;
}

}  // namespace quill::shell::plugins

namespace quill::shell::testing {

void use_updater_pubkey(std::string pubkey) {
  std::lock_guard lock(plugins::g_test_key_mu);
  plugins::g_test_key = std::move(pubkey);
}

}  // namespace quill::shell::testing
