#pragma once
// The shape of one row of the command table and of the call a body adapter receives.
#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/invoke.h"

namespace quill::core {

enum class Mode { Sync, Async };

enum class ArgKind {
  None,         // end of the row's argument list
  AppHandle,    // injected by the shell, never read from the payload
  State,        // injected: the managed AdminCredentials
  Text,         // a JSON string
  OptText,      // absent or null: none
  OptTextList,  // absent or null: none; else an array of strings
  Bool,         // a JSON boolean
  U32,          // a whole JSON number from 0 to 4294967295
  Record,       // decoded by the row's own reader (the Auth0 settings object)
};

// Reads a record argument; on failure returns an empty value and sets the reason.
using RecordReader = std::any (*)(const nlohmann::json& value, std::string& reason);

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::None;
  RecordReader reader = nullptr;
};

using ArgValue = std::variant<std::monostate, std::string, std::optional<std::string>,
                              std::optional<std::vector<std::string>>, bool, std::uint32_t,
                              std::any>;

class Call {
 public:
  Call(const InvokeMessage& msg, std::vector<std::pair<std::string_view, ArgValue>> args)
      : msg_(msg), args_(std::move(args)) {}

  const AppHandle& app() const { return msg_.app; }
  admin::AdminCredentials& state() const { return *msg_.state; }
  std::string_view command() const { return msg_.command; }

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::optional<std::string>& opt_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  const std::optional<std::vector<std::string>>& opt_list(std::string_view key) const {
    return get<std::optional<std::vector<std::string>>>(key);
  }
  bool flag(std::string_view key) const { return get<bool>(key); }
  std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(get<std::any>(key));
  }

 private:
  template <class T>
  const T& get(std::string_view key) const {
    for (const auto& [k, v] : args_)
      if (k == key) return std::get<T>(v);
    throw std::logic_error("argument not in the command's row: " + std::string(key));
  }

  const InvokeMessage& msg_;
  std::vector<std::pair<std::string_view, ArgValue>> args_;
};

using Body = Answer (*)(const Call& call);

struct CommandRow {
  std::string_view name;
  Mode mode;
  std::array<ArgSpec, 7> args;
  Body body;
};

// Decodes the row's arguments from the message in table order; the first failure gives the
// page's argument-error text.
Result<std::vector<std::pair<std::string_view, ArgValue>>> decode_args(const CommandRow& row,
                                                                       const InvokeMessage& msg);

// Runs a row against a message (decode, body, answer). Used by the dispatcher for both modes.
void run_command(const CommandRow& row, const InvokeMessage& msg);

// Queues a synchronous row on the commands' serial lane, or hands an asynchronous one, in the
// lane's order, to a detached task on the runtime. Returns at once; the call is answered
// through its resolver.
void start_command(const CommandRow& row, InvokeMessage msg);

}  // namespace quill::core
