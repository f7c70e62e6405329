#include "secrets/secret_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "secrets/texts.h"
#include "util/base/text.h"

namespace quill::secrets {
namespace {

// A bus that takes longer than this is as good as absent: callers may be on the main thread.
constexpr std::chrono::milliseconds kExchangeLimit{3000};
std::atomic<long long> g_limit_ms{kExchangeLimit.count()};
constexpr const char* kServiceName = "org.freedesktop.secrets";

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "com.quillmere.Launcher.Secret";
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {"file", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

const char* kind_name(Kind k) { return k == Kind::auth0_refresh ? "auth0-refresh" : "game-token"; }

// Cancels the exchange it guards once the limit has passed.
class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(g_limit_ms.load()), [this] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

class Attributes {
 public:
  explicit Attributes(const Item& item)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)), file_(item.file.string()) {
    g_hash_table_insert(table_, const_cast<char*>("kind"), const_cast<char*>(kind_name(item.kind)));
    g_hash_table_insert(table_, const_cast<char*>("key"), const_cast<char*>(item.key.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("file"), const_cast<char*>(file_.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
  std::string file_;
};

std::mutex g_mu;
std::optional<bool> g_reachable;  // guarded by g_mu
bool g_warned = false;            // guarded by g_mu

// A service that let an exchange run out of time is treated as gone for the rest of the run,
// so later calls do not each wait for it again.
void note_failure(GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    std::lock_guard lock(g_mu);
    g_reachable = false;
  }
}

bool still_reachable() {
  std::lock_guard lock(g_mu);
  return g_reachable.value_or(false);
}

void warn_once() {
  std::lock_guard lock(g_mu);
  if (g_warned) return;
  g_warned = true;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(texts::kFileFallbackWarning.size()),
               texts::kFileFallbackWarning.data());
}

// A session bus named by the environment (never an autolaunched one) on which the service
// runs or can be started. Asked over a connection of its own, so the answer is about the bus
// the environment names now.
bool probe() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  Deadline deadline;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, deadline.get(), &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Running already, or started on demand (the bus refuses to start a name that is taken
  // by a service it has no activation file for, so ask who owns it first).
  auto call = [&](const char* method, GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                       static_cast<int>(g_limit_ms.load()),
                                       deadline.get(), &error);
  };
  gboolean owned = FALSE;
  if (GVariant* reply = call("NameHasOwner", g_variant_new("(s)", kServiceName), "(b)")) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  bool running = owned;
  g_clear_error(&error);
  if (!running) {
    if (GVariant* started =
            call("StartServiceByName", g_variant_new("(su)", kServiceName, 0u), "(u)")) {
      running = true;
      g_variant_unref(started);
    }
    g_clear_error(&error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return running;
}

bool store(const Item& item, const std::string& secret) {
  Attributes attrs(item);
  std::string label(item.kind == Kind::auth0_refresh ? texts::kLabelAuth0Refresh
                                                     : texts::kLabelGameToken);
  label += item.key;
  Deadline deadline;
  GError* error = nullptr;
  gboolean ok = secret_password_storev_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), secret.c_str(), deadline.get(), &error);
  note_failure(error);
  g_clear_error(&error);
  return ok;
}

void clear(const Item& item) {
  Attributes attrs(item);
  Deadline deadline;
  GError* error = nullptr;
  secret_password_clearv_sync(schema(), attrs.get(), deadline.get(), &error);
  note_failure(error);
  g_clear_error(&error);
}

}  // namespace

bool service_reachable() {
  std::unique_lock lock(g_mu);
  if (!g_reachable) g_reachable = probe();
  bool reachable = *g_reachable;
  lock.unlock();
  if (!reachable) warn_once();
  return reachable;
}

std::string stored_form(const Item& item, const std::string& secret) {
  // libsecret takes text only; anything else stays in the file.
  bool keepable = !secret.empty() && is_valid_utf8(secret) &&
                  secret.find('\0') == std::string::npos && secret != kMarker;
  if (!service_reachable()) return secret;
  if (keepable && store(item, secret)) return std::string(kMarker);
  // A stale item must not outlive the secret that replaced it in the file.
  if (still_reachable()) clear(item);
  if (keepable) warn_once();
  return secret;
}

std::optional<std::string> resolve(const Item& item, std::string_view file_text) {
  if (file_text != kMarker) return std::string(file_text);
  if (!service_reachable()) return std::nullopt;
  Attributes attrs(item);
  Deadline deadline;
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(schema(), attrs.get(), deadline.get(), &error);
  note_failure(error);
  g_clear_error(&error);
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

void forget(const Item& item) {
  if (service_reachable()) clear(item);
}

namespace testing {
void set_exchange_limit(std::optional<std::chrono::milliseconds> limit) {
  g_limit_ms = limit.value_or(kExchangeLimit).count();
}

void reset() {
  std::lock_guard lock(g_mu);
  g_reachable.reset();
  g_warned = false;
  secret_service_disconnect();
}
}  // namespace testing

}  // namespace quill::secrets
