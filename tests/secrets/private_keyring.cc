/*
 * Runs a throwaway D-Bus session bus and a gnome-keyring-daemon on it, both rooted in one
 * temporary folder and shared by the tests of a process. The bus starts first and prints its
 * address into a pipe; the keyring is then started with that address and counts as up once its
 * name appears on the bus. Success or failure of the first attempt is remembered, with a reason
 * for the failure. A global test environment stops the keyring, then the bus, and removes the
 * folder at the end.
 */
#include "private_keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "secrets/secret_store.h"

extern char** environ;

namespace quill::secrets::test {
namespace fs = std::filesystem;
namespace {

// Every helper process is bounded on its own too.
constexpr const char* kProcessLimit = "120";
// When this runs out, the wait reports false instead of hanging the test run.
constexpr unsigned kNameWaitSeconds = 20;

std::string g_why;

// Returns the child's pid, or -1 if it could not be started. The descriptors stay the caller's to
// close.
pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            int in_fd, int out_fd, int err_fd) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    // Inherited variables that `env` also names are left out, so the child sees one HOME and not
    // two with an unclear winner.
    if (!env.count(kv.substr(0, kv.find('=')))) env_text.push_back(kv);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // These arrays point into the strings of `args` and `env_text`, so neither may change before
  // posix_spawnp returns.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps 0, 1 and 2 while the
  // O_CLOEXEC originals close.
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Clears the caller's pid, so a second stop does nothing. The guard matters: kill with -1 would
// signal every process this user may signal.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);  // timeout passes it on to its child and waits for it
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Shared by the two name callbacks; `reached` stays false if the time limit ends the loop.
struct NameWait {
  bool want_present;
  bool reached = false;
  GMainLoop* loop;
};

// Watches the name on a connection of our own, so the shared session connection stays as is.
bool wait_for_name(const std::string& address, const char* name, bool present) {
  // A context of its own makes the watch callbacks run in the loop below; the default context is
  // not being run here.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  NameWait wait{present, false, g_main_loop_new(ctx, FALSE)};
  if (c) {
    // The watch also reports the state it finds at the start, so a name already in the wanted
    // state ends the wait at once. The handler for the other state does nothing and the loop keeps
    // running.
    guint watch = g_bus_watch_name_on_connection(
        c, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer p) {
          auto* w = static_cast<NameWait*>(p);
          if (w->want_present) w->reached = true, g_main_loop_quit(w->loop);
        },
        [](GDBusConnection*, const gchar*, gpointer p) {
          auto* w = static_cast<NameWait*>(p);
          if (!w->want_present) w->reached = true, g_main_loop_quit(w->loop);
        },
        &wait, nullptr);
    // Attached to `ctx` by hand, since g_timeout_add_seconds would put it on the default context,
    // where it would not fire.
    GSource* limit = g_timeout_source_new_seconds(kNameWaitSeconds);
    g_source_set_callback(
        limit, [](gpointer loop) { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), FALSE; },
        wait.loop, nullptr);
    g_source_attach(limit, ctx);
    g_main_loop_run(wait.loop);
    g_source_destroy(limit);
    g_source_unref(limit);
    g_bus_unwatch_name(watch);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  g_clear_error(&error);
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  // False means the time ran out or the bus could not be reached, even when waiting for a name to
  // vanish.
  return wait.reached;
}

PrivateKeyring* g_shared = nullptr;
bool g_tried = false;

class KeyringEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_shared) return;
    // This process is turned away from the bus before the bus is stopped.
    use_no_bus();
    g_shared->stop_all();
    delete g_shared;
    g_shared = nullptr;
    g_tried = false;
  }
};
// The variable exists to run the registration during static initialization; googletest owns the
// environment.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

}  // namespace

const std::string& PrivateKeyring::why() { return g_why; }

PrivateKeyring* PrivateKeyring::shared() {
  // A failed first attempt is not repeated: later calls get null at once and why() still holds the
  // reason.
  if (g_tried) return g_shared;
  g_tried = true;
  auto k = std::make_unique<PrivateKeyring>();
  char tmpl[] = "/tmp/quill-keyring-XXXXXX";
  if (!::mkdtemp(tmpl)) return g_why = "no temporary folder", nullptr;
  k->root_ = tmpl;
  for (const char* d : {"run", "home", "data", "config", "cache"})
    fs::create_directories(k->root_ / d);
  fs::permissions(k->root_ / "run", fs::perms::owner_all);
  std::ofstream(k->root_ / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << (k->root_ / "run").string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return g_why = "no pipe", nullptr;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int log_fd = ::open((k->root_ / "bus.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // --print-address=1 writes to standard output, which is the pipe; the daemon's errors go to the
  // log.
  k->bus_pid_ = spawn({"timeout", kProcessLimit, "dbus-daemon", "--config-file=" +
                       (k->root_ / "bus.conf").string(), "--nofork", "--print-address=1"},
                      {}, null_fd, out[1], log_fd);
  ::close(out[1]);
  // With the parent's write end closed, a daemon that dies before printing gives end of file and
  // an empty line, not an endless read.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  ::close(null_fd);
  ::close(log_fd);
  if (k->bus_pid_ <= 0 || line.empty()) {
    g_why = "dbus-daemon did not start a private session bus";
    k->stop_all();
    return nullptr;
  }
  k->address_ = line;
  if (!k->start_keyring()) {
    g_why = "gnome-keyring-daemon did not start a Secret Service on the private bus";
    k->stop_all();
    return nullptr;
  }
  g_shared = k.release();
  return g_shared;
}

// Does nothing while a keyring is held, and can start a new one after stop_keyring. The log is
// opened for appending so that earlier output survives a restart.
bool PrivateKeyring::start_keyring() {
  if (keyring_pid_ > 0) return true;
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  int log_fd = ::open((root_ / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  keyring_pid_ = spawn({"timeout", kProcessLimit, "gnome-keyring-daemon", "--foreground",
                        "--components=secrets", "--unlock"},
                       {{"DBUS_SESSION_BUS_ADDRESS", address_},
                        {"HOME", (root_ / "home").string()},
                        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                        {"XDG_DATA_HOME", (root_ / "data").string()},
                        {"XDG_CONFIG_HOME", (root_ / "config").string()},
                        {"XDG_CACHE_HOME", (root_ / "cache").string()}},
                       in[0], log_fd, log_fd);
  ::close(in[0]);
  // An empty password leaves the login keyring uncreated; any throwaway one will do for a
  // keyring that lives in a temporary folder.
  const char kPassword[] = "quill-test-keyring";
  // The password goes in without its terminating zero byte, and closing the pipe afterwards marks
  // its end.
  bool fed = ::write(in[1], kPassword, sizeof kPassword - 1) == static_cast<ssize_t>(sizeof kPassword - 1);
  ::close(in[1]);
  ::close(log_fd);
  if (keyring_pid_ <= 0) return false;
  // A running process is not enough: clients can use the service once it owns this name.
  if (fed && wait_for_name(address_, "org.freedesktop.secrets", true)) return true;
  stop(keyring_pid_);
  return false;
}

// The daemon itself, not the `timeout` in front of it.
pid_t keyring_daemon(pid_t wrapper) {
  // The kernel lists child pids here, and `timeout` has one. If nothing can be read, the result is
  // not positive, which the caller checks.
  std::ifstream children("/proc/" + std::to_string(wrapper) + "/task/" + std::to_string(wrapper) +
                         "/children");
  pid_t pid = -1;
  children >> pid;
  return pid;
}

// SIGSTOP sent to the wrapper would freeze `timeout` and leave the daemon answering.
bool PrivateKeyring::pause_keyring(bool paused) {
  pid_t daemon = keyring_pid_ > 0 ? keyring_daemon(keyring_pid_) : -1;
  return daemon > 0 && ::kill(daemon, paused ? SIGSTOP : SIGCONT) == 0;
}

void PrivateKeyring::stop_keyring() {
  // A stopped process does not act on SIGTERM until it is continued, so stopping a paused keyring
  // would wait in waitpid.
  pause_keyring(false);
  stop(keyring_pid_);
  // Waits for the name to go, so that what follows does not still find the old service on the bus.
  wait_for_name(address_, "org.freedesktop.secrets", false);
}

// Also cleans up a half-finished start. The keyring goes before the bus it is connected to, and
// the folder last, since both daemons keep files in it.
void PrivateKeyring::stop_all() {
  pause_keyring(false);
  stop(keyring_pid_);
  stop(bus_pid_);
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

void use_bus(const std::string& address) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  secrets::testing::reset();
  // The bus goes away before this process does; that must not end the process.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
  }
}

void use_no_bus() {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  secrets::testing::reset();
}

}  // namespace quill::secrets::test
