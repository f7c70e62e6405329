#include "shell/updater_plugin.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Bytes that have verified against the key, kept only in memory.
struct VerifiedBytes {
  std::shared_ptr<const PendingUpdate> update;
  std::string bytes;
};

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

struct Shared {
  UpdaterOptions options;

  void background(std::function<void()> job) const {
    // A job that throws still settles its call: the dropped reply answers the page.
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

void check(const std::shared_ptr<Shared>& shared, Bridge& bridge, PluginCall& c) {
  shared->background([shared, &bridge, reply = c.reply] {
    const auto& o = shared->options;
    if (o.endpoints.empty()) return reply(fail(std::string(updater::texts::kNoEndpoint)));
    std::string last_error;
    for (const auto& endpoint : o.endpoints) {
      auto body = updater::fetch_feed(endpoint, o.limits);
      if (!body) {
        last_error = body.error();
        continue;
      }
      auto release = updater::newer_release(*body, o.current_version, o.target);
      if (!release) return reply(fail(release.error()));
      if (!*release) return reply(ok_json(nullptr));
      // A launcher installed by the package manager is told so here, instead of downloading
      // an update at every start that it can never install.
      if (Status s = updater::can_replace_installed(o.executable); !s) return reply(fail(s.error()));
      auto update = std::make_shared<PendingUpdate>(PendingUpdate{std::move(**release)});
      const auto& r = update->release;
      json answer = {{"rid", 0},
                     {"currentVersion", o.current_version},
                     {"version", r.version},
                     {"date", optional_text(r.pub_date)},
                     {"body", optional_text(r.notes)},
                     {"rawJson", r.raw}};
      answer["rid"] = bridge.resources().add(update);
      return reply(ok_json(answer));
    }
    reply(fail(last_error));
  });
}

void download(const std::shared_ptr<Shared>& shared, Bridge& bridge, PluginCall& c) {
  auto channel = bridge.channel_from(c.args.contains("onEvent") ? c.args["onEvent"] : json());
  if (!channel) return c.reply(fail(texts::invalid_plugin_args(c.key, "missing or invalid `onEvent`")));
  auto rid = rid_arg(c, "rid");
  if (!rid) return;
  auto update = bridge.resources().get<PendingUpdate>(*rid);
  if (!update) return c.reply(fail(texts::invalid_resource(*rid)));
  shared->background([shared, &bridge, update, channel = *channel, reply = c.reply]() mutable {
    const auto& o = shared->options;
    std::size_t pending = 0;
    auto flush = [&] {
      if (pending == 0) return;
      channel.send({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
      pending = 0;
    };
    updater::DownloadEvents events;
    events.started = [&](std::optional<std::uint64_t> length) {
      json data = json::object();
      if (length) data["contentLength"] = *length;
      channel.send({{"event", "Started"}, {"data", data}});
    };
    events.progress = [&](std::size_t n) {
      pending += n;
      if (pending >= kProgressStep) flush();
    };
    events.finished = [&] {
      flush();
      channel.send({{"event", "Finished"}});
    };
    auto bytes = updater::download_artifact(update->release.url, o.limits, events);
    if (!bytes) return reply(fail(bytes.error()));
    Status verified = updater::verify_update(o.pubkey, update->release.signature, *bytes);
    if (!verified) return reply(fail(verified.error()));  // the bytes go with this scope
    auto kept = std::make_shared<VerifiedBytes>(VerifiedBytes{update, std::move(*bytes)});
    reply(ok_json(bridge.resources().add(kept)));
  });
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
    Status s = updater::install_update(bytes->bytes, shared->options.executable);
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
  auto shared = std::make_shared<Shared>(Shared{std::move(options)});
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
