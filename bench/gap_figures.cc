// How long the window's main loop can go without running while a synchronous command waits on
// the network. A 5 ms timer stands in for the window's repaints; the command is called the way
// the shell calls it (the dispatcher, from the loop's own thread) and the longest gap between
// two ticks, from the call to its answer, is the figure.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "events.h"
#include "figures.h"
#include "inputs.h"
#include "manifest/dirs.h"
#include "manifest/remote.h"
#include "measure.h"
#include "servers.h"

namespace bench {
namespace fs = std::filesystem;
namespace {

struct Loop {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Clock::time_point last = Clock::now();
  double worst_ms = 0;
  ~Loop() { g_main_loop_unref(loop); }

  void tick() {
    auto now = Clock::now();
    worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
};

// The longest gap while `command` runs; on the window's thread itself when `inline_call`, as
// the synchronous commands once did.
double longest_gap(const std::string& command, bool inline_call) {
  quill::manifest::clear_manifest_caches();
  Loop l;
  guint timer = g_timeout_add(
      5, [](gpointer p) -> gboolean {
        static_cast<Loop*>(p)->tick();
        return G_SOURCE_CONTINUE;
      }, &l);
  struct Start {
    Loop* l;
    std::string command;
    bool inline_call;
  } start{&l, command, inline_call};
  g_idle_add_once(
      [](gpointer p) {
        auto* s = static_cast<Start*>(p);
        Loop* l = s->l;
        l->tick();
        quill::core::InvokeMessage msg;
        msg.command = s->command;
        msg.app = quill::core::AppHandle{std::make_shared<CountingEvents>(), nullptr};
        msg.state = std::make_shared<quill::admin::AdminCredentials>();
        msg.resolver = quill::core::Resolver([l](quill::core::Answer a) {
          if (!a.ok) std::fprintf(stderr, "bench: %s\n", a.value.c_str());
          g_main_context_invoke(
              nullptr, [](gpointer p) -> gboolean {
                auto* l = static_cast<Loop*>(p);
                l->tick();
                g_main_loop_quit(l->loop);
                return G_SOURCE_REMOVE;
              }, l);
        });
        if (s->inline_call) quill::core::run_command(*quill::app::find_command(s->command), msg);
        else quill::app::dispatch_command(std::move(msg));
      },
      &start);
  g_main_loop_run(l.loop);
  g_source_remove(timer);
  return l.worst_ms;
}

void write_company_manifest(const fs::path& manifests, const std::string& url) {
  fs::create_directories(manifests / "game-manifests");
  nlohmann::json m = {
      {"clientId", "bench"}, {"manifestUrl", url}, {"games", nlohmann::json::array()}};
  write_file(manifests / "company_manifest.json", m.dump());
}

}  // namespace

void main_loop_gap_figures(const fs::path& work) {
  const fs::path root = work / "gap";
  remove_output(root);
  fs::create_directories(root / "bin");
  quill::manifest::testing::set_executable_dir(root / "bin");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::unsetenv("KAVRO_CLIENT_MANIFEST_DIR");
  const fs::path manifests = root / "bin" / "manifests";

  {
    LoopbackServer::Options o;
    o.mode = LoopbackServer::Mode::Delayed;
    o.delay = std::chrono::seconds(5);
    o.body = R"({"clientId":"bench","games":[]})";
    LoopbackServer server(o);
    // A fetched manifest replaces the local one, which then names no URL: written afresh.
    auto gap = [&](bool inline_call) {
      write_company_manifest(manifests, server.url("/company.json"));
      return longest_gap("read_company_manifest", inline_call);
    };
    std::vector<double> ours, anchor;
    for (int i = 0; i < 3; ++i) ours.push_back(gap(false));
    anchor.push_back(gap(true));
    report_wait("main-loop gap, read_company_manifest, server answers after 5 s",
               "same call on the window's thread", ours, anchor);
  }
  {
    LoopbackServer::Options o;
    o.mode = LoopbackServer::Mode::Silent;
    LoopbackServer server(o);
    write_company_manifest(manifests, server.url("/company.json"));
    std::vector<double> ours{longest_gap("force_refresh_all_manifests", false)};
    report_wait("main-loop gap, force_refresh_all_manifests, server never answers", "-", ours, {});
  }
  quill::manifest::testing::set_executable_dir(std::nullopt);
}

}  // namespace bench
