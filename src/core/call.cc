#include <exception>

#include "core/answer.h"
#include "core/command.h"
#include "core/lane.h"
#include "core/runtime.h"
#include "core/texts.h"
#include "util/base/text.h"
#include "util/json/describe.h"
#include "util/json/write.h"

namespace quill::core {

Resolver::Resolver(std::function<void(Answer)> fn) : s_(std::make_shared<Shared>()) {
  s_->fn = std::move(fn);
}

void Resolver::respond(Answer a) const {
  std::function<void(Answer)> fn;
  {
    std::lock_guard lock(s_->mu);
    fn = std::move(s_->fn);
    s_->fn = nullptr;
  }
  if (fn) fn(std::move(a));
}

bool Resolver::answered() const {
  std::lock_guard lock(s_->mu);
  return !s_->fn;
}

std::string command_not_found_text(std::string_view name) { return texts::command_not_found(name); }

// The JSON writer's own output, but a valid text is copied in stretches between the bytes that
// need an escape instead of being decoded character by character: a manifest of megabytes is
// a few milliseconds of the answer otherwise. Text that is no UTF-8 keeps the writer's repair.
std::string json_string(const std::string& text) {
  if (!is_valid_utf8(text))
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  out += '"';
  std::size_t kept = 0;  // start of the stretch not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, kept, i - kept);
    kept = i + 1;
    json::detail::append_escape(out, c);
  }
  out.append(text, kept);
  out += '"';
  return out;
}

namespace {

std::string type_error(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + json::describe_unexpected(v) + ", expected " + std::string(expected);
}

// Returns the reason text on failure, nothing on success.
std::optional<std::string> decode_one(const CommandRow& row, const ArgSpec& arg,
                                      const InvokeMessage& msg, ArgValue& out) {
  if (arg.kind == ArgKind::AppHandle || arg.kind == ArgKind::State) return std::nullopt;
  if (std::holds_alternative<BytesPayload>(msg.payload)) return texts::bytes_payload(row.name, arg.key);

  const auto& payload = std::get<nlohmann::json>(msg.payload);
  const nlohmann::json* v = nullptr;
  if (payload.is_object()) {
    auto it = payload.find(arg.key);
    if (it != payload.end()) v = &*it;
  }
  const bool optional = arg.kind == ArgKind::OptText || arg.kind == ArgKind::OptTextList;
  if (!v) {
    if (optional) {
      if (arg.kind == ArgKind::OptText) out = std::optional<std::string>{};
      else out = std::optional<std::vector<std::string>>{};
      return std::nullopt;
    }
    return texts::missing_key(row.name, arg.key);
  }

  switch (arg.kind) {
    case ArgKind::Text:
      if (!v->is_string()) return type_error(*v, "a string");
      out = v->get<std::string>();
      return std::nullopt;
    case ArgKind::OptText:
      if (v->is_null()) out = std::optional<std::string>{};
      else if (v->is_string()) out = std::optional<std::string>{v->get<std::string>()};
      else return type_error(*v, "a string");
      return std::nullopt;
    case ArgKind::OptTextList: {
      if (v->is_null()) {
        out = std::optional<std::vector<std::string>>{};
        return std::nullopt;
      }
      if (!v->is_array()) return type_error(*v, "a sequence");
      std::vector<std::string> list;
      for (const auto& e : *v) {
        if (!e.is_string()) return type_error(e, "a string");
        list.push_back(e.get<std::string>());
      }
      out = std::optional<std::vector<std::string>>{std::move(list)};
      return std::nullopt;
    }
    case ArgKind::Bool:
      if (!v->is_boolean()) return type_error(*v, "a boolean");
      out = v->get<bool>();
      return std::nullopt;
    case ArgKind::U32:
      if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) return "invalid value: " + json::describe_unexpected(*v) + ", expected u32";
        out = static_cast<std::uint32_t>(n);
        return std::nullopt;
      }
      // "-0" is read as a signed zero; it is still a valid count.
      if (v->is_number_integer() && v->get<std::int64_t>() == 0) {
        out = std::uint32_t{0};
        return std::nullopt;
      }
      if (v->is_number_integer()) return "invalid value: " + json::describe_unexpected(*v) + ", expected u32";
      return type_error(*v, "u32");
    case ArgKind::Record: {
      std::string reason;
      std::any rec = arg.reader(*v, reason);
      if (!rec.has_value()) return reason;
      out = std::move(rec);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<std::vector<std::pair<std::string_view, ArgValue>>> decode_args(const CommandRow& row,
                                                                       const InvokeMessage& msg) {
  std::vector<std::pair<std::string_view, ArgValue>> args;
  for (const auto& arg : row.args) {
    if (arg.kind == ArgKind::None) break;
    ArgValue v;
    if (auto reason = decode_one(row, arg, msg, v))
      return err(texts::invalid_args(arg.key, row.name, *reason));
    args.emplace_back(arg.key, std::move(v));
  }
  return args;
}

void run_command(const CommandRow& row, const InvokeMessage& msg) {
  Answer a;
  try {
    auto args = decode_args(row, msg);
    if (!args) {
      a = Answer::failure(args.error());
    } else {
      Call call(msg, std::move(*args));
      a = row.body(call);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: command %s failed: %s\n", std::string(row.name).c_str(), e.what());
    a = Answer::failure(texts::command_crashed(row.name, e.what()));
  } catch (...) {
    std::fprintf(stderr, "ERROR: command %s failed\n", std::string(row.name).c_str());
    a = Answer::failure(texts::command_crashed(row.name, "unknown fault"));
  }
  msg.resolver.respond(std::move(a));
}

void start_command(const CommandRow& row, InvokeMessage msg) {
  auto m = std::make_shared<InvokeMessage>(std::move(msg));
  if (row.mode == Mode::Sync) {
    SerialLane::commands().post([&row, m] { run_command(row, *m); });
    return;
  }
  // Handed over in the lane's order, so a task starts only after the synchronous commands
  // called before it have ended, as when those ran on the caller's thread. Detached: nobody
  // waits for the task; it answers the page itself.
  SerialLane::commands().post(
      [&row, m] { Runtime::shared().spawn([&row, m] { run_command(row, *m); }); });
}

}  // namespace quill::core
