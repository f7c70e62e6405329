/*
 * Stands in for the file chooser in tests: a file named through answer_dialogs_from supplies the
 * answers, and requests are logged beside it. One mutex guards the file's path and is held through
 * the reading and logging, so calls from several threads do not mix.
 */
#include "shell/dialog_answers.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quill::shell::testing {
namespace {

namespace fs = std::filesystem;

std::mutex g_mu;
std::optional<fs::path> g_file;

void note_request(const fs::path& file, const DialogOptions& o) {
  nlohmann::json line = {{"title", o.title ? nlohmann::json(*o.title) : nlohmann::json()},
                         {"defaultPath", o.default_path ? nlohmann::json(*o.default_path) : nlohmann::json()},
                         {"directory", o.directory},
                         {"multiple", o.multiple}};
  std::ofstream(file.string() + ".asked", std::ios::app) << line.dump() << "\n";
}

}  // namespace

void answer_dialogs_from(fs::path file) {
  std::lock_guard lock(g_mu);
  g_file = std::move(file);
}

std::optional<DialogAnswer> dialog_answer(const DialogOptions& options) {
  std::lock_guard lock(g_mu);
  if (!g_file) return std::nullopt;
  // Logged before the answer is looked for, so a request with no answer waiting is recorded too.
  note_request(*g_file, options);
  std::ifstream in(*g_file, std::ios::binary);
  if (!in) return DialogAnswer{};
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::error_code ec;
  fs::remove(*g_file, ec);  // each answer serves one chooser
  // With exceptions off, malformed text gives a discarded value, neither array nor null, so it is
  // reported below and counts as cancelled.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_array()) {
    std::vector<std::string> paths;
    for (const auto& p : parsed)
      if (p.is_string()) paths.push_back(p.get<std::string>());
    return DialogAnswer{std::move(paths)};
  }
  if (!parsed.is_null()) std::fprintf(stderr, "dialog answer is neither a list nor null: %s\n", text.c_str());
  return DialogAnswer{};
}

void note_script_dialog(std::string_view kind, std::string_view title, std::string_view message) {
  std::lock_guard lock(g_mu);
  if (!g_file) return;
  nlohmann::json line = {{"kind", kind}, {"title", title}, {"message", message}};
  // The replace handler keeps dump from throwing when a dialog's text is not valid UTF-8.
  std::ofstream(g_file->string() + ".script-dialogs", std::ios::app)
      << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace quill::shell::testing
