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
#include "util/base/clock.h"
#include "util/base/text.h"

namespace quill::secrets {
namespace {

// One D-Bus exchange may take this long; callers may be on the main thread.
constexpr std::chrono::milliseconds kExchangeLimit{3000};
// After an exchange ran out of time, the service is not asked again for this long.
constexpr std::chrono::seconds kStallPause{30};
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

enum class Presence { present, absent, unavailable };

std::mutex g_mu;
bool g_warned = false;                           // guarded by g_mu
std::chrono::steady_clock::time_point g_quiet;   // guarded by g_mu: no asking before this
std::string g_owner;                             // guarded by g_mu: who answered last

// A service that let an exchange run out of time is left alone for a short while, so a burst
// of calls does not wait for it again and again; it is asked afresh afterwards.
void note_stall() {
  std::lock_guard lock(g_mu);
  g_quiet = quill::clock().mono_now() + kStallPause;
}

bool quiet_now() {
  std::lock_guard lock(g_mu);
  return quill::clock().mono_now() < g_quiet;
}

bool is_stall(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// After a failed exchange libsecret's cached connection and session may belong to a service
// that is gone; the next exchange makes new ones.
void note_failure(GError* error) {
  if (!error) return;
  if (is_stall(error)) note_stall();
  secret_service_disconnect();
}

void warn_once() {
  std::lock_guard lock(g_mu);
  if (g_warned) return;
  g_warned = true;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(texts::kFileFallbackWarning.size()),
               texts::kFileFallbackWarning.data());
}

GDBusConnection* connect_bus(const char* address, GCancellable* cancellable, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, error);
}

// Whether the session bus the environment names (never an autolaunched one) has a Secret
// Service now, running or started on demand. Asked over a connection of its own on every
// call, so the answer is about the bus and the service as they are now. Only a service that
// is not there at all is absent; one that does not answer in time is unavailable.
Presence probe() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return Presence::absent;
  if (quiet_now()) return Presence::unavailable;
  Deadline deadline;
  GError* error = nullptr;
  GDBusConnection* bus = connect_bus(address, deadline.get(), &error);
  if (!bus) {
    Presence p = is_stall(error) ? Presence::unavailable : Presence::absent;
    if (p == Presence::unavailable) note_stall();
    g_clear_error(&error);
    return p;
  }
  auto call = [&](const char* method, GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                       static_cast<int>(g_limit_ms.load()), deadline.get(), &error);
  };
  // The bus refuses to start a name that is taken by a service it has no activation file for,
  // so ask who owns it first.
  auto owner = [&]() -> std::optional<std::string> {
    GVariant* reply = call("GetNameOwner", g_variant_new("(s)", kServiceName), "(s)");
    if (!reply) return std::nullopt;
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    std::string out(name ? name : "");
    g_variant_unref(reply);
    return out;
  };
  Presence p = Presence::present;
  std::optional<std::string> who = owner();
  if (!who && !is_stall(error)) {
    g_clear_error(&error);
    if (GVariant* started = call("StartServiceByName", g_variant_new("(su)", kServiceName, 0u), "(u)")) {
      g_variant_unref(started);
      who = owner();
    }
  }
  if (!who) {
    p = is_stall(error) ? Presence::unavailable : Presence::absent;
    if (p == Presence::unavailable) note_stall();
  }
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (who) {
    // A service that came back is a new process: what libsecret cached belongs to the old one.
    std::lock_guard lock(g_mu);
    if (*who != g_owner) {
      if (!g_owner.empty()) secret_service_disconnect();
      g_owner = *who;
    }
  }
  return p;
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

// No secret came back without an error: the item is gone, or it is there but locked.
bool item_exists(const Item& item) {
  Attributes attrs(item);
  Deadline deadline;
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(schema(), attrs.get(), SECRET_SEARCH_ALL,
                                              deadline.get(), &error);
  bool exists = found != nullptr || error != nullptr;  // an unanswered search proves nothing
  note_failure(error);
  g_clear_error(&error);
  g_list_free_full(found, g_object_unref);
  return exists;
}

}  // namespace

std::optional<std::string> stored_form(const Item& item, const std::string& secret) {
  // libsecret takes text only; anything else stays in the file.
  bool keepable = !secret.empty() && is_valid_utf8(secret) &&
                  secret.find('\0') == std::string::npos && secret != kMarker;
  Presence p = probe();
  if (p == Presence::absent) {
    if (!secret.empty()) warn_once();
    return secret;
  }
  if (!keepable) {
    // A stale item must not outlive the value that replaced it in the file.
    if (p == Presence::present) clear(item);
    return secret;
  }
  // A service that is there but does not take the secret now: the secret is not written in
  // the clear beside it.
  if (p == Presence::present && store(item, secret)) return std::string(kMarker);
  return std::nullopt;
}

Resolved resolve(const Item& item, std::string_view file_text) {
  if (file_text != kMarker) return {Resolved::State::value, std::string(file_text)};
  if (probe() != Presence::present) return {Resolved::State::unavailable, {}};
  Attributes attrs(item);
  Deadline deadline;
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(schema(), attrs.get(), deadline.get(), &error);
  bool failed = error != nullptr;
  note_failure(error);
  g_clear_error(&error);
  if (!secret) {
    if (failed || item_exists(item)) return {Resolved::State::unavailable, {}};
    return {Resolved::State::gone, {}};
  }
  std::string out(secret);
  secret_password_free(secret);
  return {Resolved::State::value, std::move(out)};
}

void forget(const Item& item) {
  if (probe() == Presence::present) clear(item);
}

namespace testing {
void set_exchange_limit(std::optional<std::chrono::milliseconds> limit) {
  g_limit_ms = limit.value_or(kExchangeLimit).count();
}

void reset() {
  std::lock_guard lock(g_mu);
  g_warned = false;
  g_quiet = {};
  g_owner.clear();
  secret_service_disconnect();
}
}  // namespace testing

}  // namespace quill::secrets
