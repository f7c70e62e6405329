// The launcher's entry: builds the shell with its state, plugins, setup hook and command
// dispatcher, builds the configuration on its own 8 MiB thread, then runs the window.
#include <pthread.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "app/config.h"
#include "app/system_opener.h"
#include "app/texts.h"
#include "manifest/dirs.h"
#include "security/builtin_manifest.h"
#include "shell/gtk_shell.h"
#include "shell/plugins.h"
#include "shell/updater_plugin.h"
#include "util/base/text.h"
#ifdef QUILL_AUTOMATION
#include <vector>

#include "app/test_seam.h"
#endif

namespace quill::app {

namespace {

constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

void line(std::string_view s) { std::fprintf(stderr, "%.*s\n", static_cast<int>(s.size()), s.data()); }

[[noreturn]] void fatal(std::string_view s) {
  line(s);
  std::exit(kFatalStatus);
}

bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

void ensure_dir(const std::filesystem::path& p, std::string_view failure) {
  if (entry_exists(p)) return;
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec) fatal(std::string(failure) + ": " + ec.message());
}

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception must not escape the thread (that would abort); it is a failed build like any other.
  try {
    job->result.emplace(context_thread_main());
  } catch (const std::exception& e) {
    job->result.emplace(err(e.what()));
  } catch (...) {
    job->result.emplace(err("unknown failure"));
  }
  return nullptr;
}

Result<AppContext> build_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(texts::kNoContextThread);
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result) return err("the configuration thread ended without a result");
  return std::move(*job.result);
}

}  // namespace

// Prepares the manifest folders beside the executable. Never reports an error: a failure here
// ends the process.
Status setup_app() {
  line(texts::kSetupStarted);
  std::filesystem::path embedded, source;
  std::optional<std::string> place;
  try {
    embedded = manifest::embedded_manifests_dir();
    place = manifest::manifests_place_line();
    source = manifest::source_manifests_dir();
  } catch (const manifest::FatalError& e) {
    fatal(e.what());
  }
  line(texts::source_dir_line(quoted_path(source)));
  line(texts::embedded_dir_line(quoted_path(embedded)));
  if (place) line(*place);
  ensure_dir(embedded, texts::kCreateManifestsDir);
  ensure_dir(embedded / "game-manifests", texts::kCreateGameManifestsDir);
  line(texts::kSetupCompleted);
  return {};
}

void run(bool automation) {
  // A second start of this build on the same desktop raises the running window instead.
  if (shell::hand_over_to_running_instance(
          desktop_application_id(security::BUILTIN_COMPANY_MANIFEST), automation)) {
    line(texts::kHandedOver);
    std::exit(0);
  }
  line(texts::kStarting);
  shell::AppBuilder builder;
  auto opener = system_opener();
  builder.opener(opener);
  builder.manage(std::make_shared<admin::AdminCredentials>());
  builder.plugin(shell::plugins::dialog());
  builder.plugin(shell::plugins::process());
  auto updates = shell::plugins::updater_options(plugin_settings()["updater"], kVersion);
#ifdef QUILL_AUTOMATION
  updates.limits.routed_hosts_only = true;  // a test build asks no server outside its seam
#endif
  builder.plugin(shell::plugins::updater(std::move(updates)));
  builder.plugin(shell::plugins::fs());
  builder.plugin(shell::plugins::opener(opener, shell::standard_path_variables(), true));
  builder.setup(setup_app);
  builder.invoke_handler([](core::InvokeMessage msg) { return dispatch_command(std::move(msg)); });
  builder.automation(automation);

  auto context = build_context_on_big_stack();
  if (!context) fatal(std::string(texts::kContextFailed) + ": " + context.error());

  Status s = builder.run(std::move(context->shell));
  if (!s) fatal(std::string(texts::kRunFailed) + ": " + s.error());
}

}  // namespace quill::app

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  bool automation = false;
#ifdef QUILL_AUTOMATION
  // Test builds only: the WebDriver starts the launcher with --automation, and maybe a test seam.
  auto asked = quill::app::apply_test_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!asked) {
    std::fprintf(stderr, "%s\n", asked.error().c_str());
    return 2;
  }
  automation = *asked;
#else
  // A release build reads no arguments at all.
  (void)argc;
  (void)argv;
#endif
  quill::app::run(automation);
  return 0;
}
