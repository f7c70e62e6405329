#pragma once
// One call from the page: its name, its arguments, and the one-shot answer channel.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"

namespace quill::admin {
struct AdminCredentials;
}

namespace quill::core {

// Success carries compact JSON text; failure carries the error text (the page receives it as a
// JSON string, so it rejects with exactly that text).
struct Answer {
  bool ok = false;
  std::string value;  // JSON text when ok, the plain error text otherwise
  // A successful answer that is one text: `value` holds the text itself, not its JSON literal,
  // so a manifest of megabytes is neither escaped here nor parsed again by the page's bridge.
  bool text = false;

  static Answer success(std::string json_text) { return {true, std::move(json_text)}; }
  static Answer success_text(std::string text) { return {true, std::move(text), true}; }
  static Answer failure(std::string text) { return {false, std::move(text)}; }
};

// Answers a call exactly once; later answers are dropped.
class Resolver {
 public:
  explicit Resolver(std::function<void(Answer)> fn);
  void respond(Answer a) const;
  bool answered() const;

 private:
  struct Shared {
    std::mutex mu;
    std::function<void(Answer)> fn;
  };
  std::shared_ptr<Shared> s_;
};

using BytesPayload = std::vector<std::uint8_t>;
using Payload = std::variant<nlohmann::json, BytesPayload>;

struct InvokeMessage {
  std::string command;
  Payload payload = nlohmann::json::object();
  AppHandle app;
  std::shared_ptr<admin::AdminCredentials> state;
  Resolver resolver{nullptr};
};

std::string command_not_found_text(std::string_view name);

}  // namespace quill::core
