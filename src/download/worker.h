#pragma once
// The body of a download's own thread: fetch, stream to disk, check, unpack or patch, record,
// and end with exactly one terminal event.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "download/folder.h"
#include "download/registry.h"

namespace quill::download {

struct DownloadTask {
  core::AppHandle app;
  std::string id;
  std::string game_id;
  std::string url;
  std::string filename;
  std::string install_dir;
  std::string platform;
  std::string selected_version;  // recorded once the build is in place
  std::string game_name;         // for events
  std::string version;           // for events
  std::filesystem::path archive_path;
  std::filesystem::path game_folder;
  std::optional<std::string> id_token;  // products
  CancelFlag cancel;
  bool product = false;
  bool patch = false;
  // The manifest's hash (full build) or patchHash (patch); empty or none: not published.
  std::optional<std::string> expected_digest;
  // The game and its folder, held until the record is written; let go before the last event.
  std::shared_ptr<GameWriter> writer;
};

// Every path removes the task's registry entry and then sends one of "completed",
// "cancelled" or "error: " and a message; nothing is sent after it.
void run_download_worker(DownloadTask task);

}  // namespace quill::download
