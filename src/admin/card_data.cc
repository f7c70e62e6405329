// Uploading a card data file as a multipart form.
#include <filesystem>
#include <system_error>
#include <vector>

#include "admin/admin_request.h"
#include "admin/commands.h"
#include "admin/records.h"
#include "core/chosen_files.h"
#include "util/base/files.h"

namespace quill::admin {
namespace {

constexpr std::string_view kDefaultFileName = "card_data.csv";

bool is_drive(std::string_view c) {
  return c.size() == 2 && c[1] == ':' &&
         ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

}  // namespace

std::string upload_file_name(const std::string& file_path) {
  std::vector<std::string_view> parts;
  std::string_view rest(file_path);
  while (!rest.empty()) {
    auto cut = rest.find_first_of("/\\");
    std::string_view part = rest.substr(0, cut);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (parts.empty() || parts.back() == ".." || is_drive(parts.back()))
    return std::string(kDefaultFileName);
  return std::string(parts.back());
}

Result<std::string> admin_upload_card_data(AdminCredentials& state, const std::string& api_uri,
                                           const std::string& file_path, bool partial_update) {
  auto pair = read_admin_credentials(state, api_uri);
  if (!pair) return err(pair.error());
  // The page names the file, but only one the user picked in the file dialog may be sent, and
  // only a regular file: a pipe or a device could stall the read or never end.
  if (!core::was_chosen(file_path)) return err(texts::with(texts::kFileNotChosen, file_path));
  std::error_code ec;
  const auto kind = std::filesystem::status(file_path, ec);
  if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind))
    return err(texts::with(texts::kReadFileFailed, texts::kNotRegularFile));
  auto bytes = read_file(file_path);
  if (!bytes) return err(texts::with(texts::kReadFileFailed, bytes.error()));

  http::Request req;
  req.method = "POST";
  req.url = trim_api_uri(api_uri) + "/admin/fluxmoren/card-data";
  req.headers.set("Authorization", admin_basic_authorization(pair->email, pair->password));
  // The client escapes quotes and line breaks in the file name, so it stays one header field.
  req.multipart.push_back({"file", std::move(*bytes), upload_file_name(file_path), "text/csv"});
  if (partial_update) req.multipart.push_back({"partialUpdate", "true", {}, {}});

  auto body = send_admin_request(req, texts::kUpload);
  if (!body) return err(body.error());
  return read_answer<CardDataUploadResult>(*body);
}

}  // namespace quill::admin
