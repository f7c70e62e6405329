// Saving the page's print-and-play PDF and opening it with the system's default program.
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "manifest/dirs.h"
#include "print_and_play/commands.h"
#include "print_and_play/texts.h"
#include "util/base/encoding.h"
#include "util/base/files.h"
#include "util/base/platform.h"
#include "util/base/text.h"

namespace fs = std::filesystem;

namespace quill::print_and_play {
namespace {

constexpr std::string_view kDefaultName = "print-and-play-deck";
constexpr std::string_view kExtension = ".pdf";

std::mutex g_folders_mu;
std::optional<testing::KnownFolders> g_folders;

// The document the page is handing over in pieces, if any: one at a time, as the page exports
// one deck at a time.
struct PendingPdf {
  fs::path path;
  AtomicFileWriter file;
};
std::mutex g_pending_mu;
std::optional<PendingPdf> g_pending;

bool keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '_' || c == '-';
}

// Length of the UTF-8 sequence a lead byte starts; a stray byte counts as one character.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool ends_with_pdf(std::string_view s) {
  if (s.size() < kExtension.size()) return false;
  std::string_view tail = s.substr(s.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

testing::KnownFolders known_folders() {
  {
    std::lock_guard lock(g_folders_mu);
    if (g_folders) return *g_folders;
  }
  return {platform::downloads_dir(), platform::documents_dir()};
}

// The page passes the path the save returned, but any path could arrive: only the folder the
// save writes to, and Downloads and Documents, which the opener's own scope allows, count.
bool in_pdf_folder(const fs::path& real) {
  const auto folders = known_folders();
  std::vector<fs::path> dirs{pdf_output_dir(folders.downloads, folders.documents)};
  for (const auto& dir : {folders.downloads, folders.documents})
    if (dir) dirs.push_back(*dir);
  for (const auto& dir : dirs) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(dir, ec);
    if (ec) continue;
    const fs::path rel = real.lexically_relative(base);
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

}  // namespace

namespace testing {
void set_known_folders(std::optional<KnownFolders> folders) {
  std::lock_guard lock(g_folders_mu);
  g_folders = std::move(folders);
}
}  // namespace testing

std::string sanitize_pdf_name_chars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += keeps(c) ? char(c) : '_';
      ++i;
      continue;
    }
    out += '_';
    std::size_t len = sequence_length(c), n = 1;
    while (n < len && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
      ++n;
    i += n;
  }
  return out;
}

std::string pdf_file_name(const std::string& file_name) {
  // A final ".pdf" passes uncleaned so that the extension is found again below.
  std::string name = ends_with_pdf(file_name)
                         ? sanitize_pdf_name_chars(file_name.substr(0, file_name.size() - 4)) +
                               file_name.substr(file_name.size() - 4)
                         : sanitize_pdf_name_chars(file_name);
  auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
  for (char& c : name)
    if (c == ' ') c = '-';
  if (name.empty()) name = kDefaultName;
  if (!ends_with_pdf(name)) name += kExtension;
  return name;
}

fs::path pdf_output_dir(const std::optional<fs::path>& downloads,
                        const std::optional<fs::path>& documents) {
  if (downloads) return *downloads;
  if (documents) return *documents;
  return manifest::persistent_cache_dir();
}

namespace {

Result<fs::path> output_path(const std::string& file_name) {
  const auto folders = known_folders();
  const fs::path dir = pdf_output_dir(folders.downloads, folders.documents);
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec))) {
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return err(texts::with(texts::kCreateOutputDirFailed, os_error_text(ec.value())));
  }
  return dir / pdf_file_name(file_name);
}

Result<std::string> save_piece(const std::string& file_name, const std::string& pdf_base64,
                               std::string_view piece) {
  std::lock_guard lock(g_pending_mu);
  // Whatever happens to this piece, a document it does not continue is over.
  std::optional<PendingPdf> pending = std::exchange(g_pending, std::nullopt);
  if (piece == kPieceAbort) return std::string();
  const bool first = piece == kPieceFirst;
  if (!first && piece != kPieceNext && piece != kPieceLast)
    return err(texts::with(texts::kSaveFailed, texts::unknown_piece(piece)));
  auto path = output_path(file_name);
  if (!path) return err(path.error());
  if (!first && (!pending || pending->path != *path))
    return err(texts::with(texts::kSaveFailed, texts::kNoPendingPdf));
  auto bytes = base64_decode(pdf_base64);
  if (!bytes) return err(texts::with(texts::kInvalidPayload, bytes.error()));
  if (first) {
    auto file = AtomicFileWriter::open(*path);
    if (!file) return err(texts::with(texts::kSaveFailed, file.error()));
    pending = PendingPdf{*path, std::move(*file)};
  }
  if (Status st = pending->file.append(*bytes); !st)
    return err(texts::with(texts::kSaveFailed, st.error()));
  if (piece == kPieceLast) {
    if (Status st = pending->file.commit(); !st)
      return err(texts::with(texts::kSaveFailed, st.error()));
  } else {
    g_pending = std::move(pending);
  }
  return to_valid_utf8(path->string());
}

}  // namespace

Result<std::string> save_print_and_play_pdf(const std::string& file_name,
                                            const std::string& pdf_base64,
                                            const std::optional<std::string>& piece) {
  if (piece) return save_piece(file_name, pdf_base64, *piece);
  auto path = output_path(file_name);
  if (!path) return err(path.error());
  auto bytes = base64_decode(pdf_base64);
  if (!bytes) return err(texts::with(texts::kInvalidPayload, bytes.error()));
  // A temporary sibling renamed over the target: a failed save keeps the previous file whole.
  if (Status st = write_file_atomic(*path, *bytes); !st)
    return err(texts::with(texts::kSaveFailed, st.error()));
  return to_valid_utf8(path->string());
}

Status print_and_play_open_pdf(const core::AppHandle& app, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::exists(fs::status(path, ec)))
    return err(texts::with(texts::kFileMissing, path));
  // Links and ".." resolved: the checks below and the opener see the same file.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return err(texts::with(texts::kFileMissing, path));
  if (!fs::is_regular_file(real, ec) || !ends_with_pdf(real.filename().string()))
    return err(texts::with(texts::kNotPdf, path));
  if (!in_pdf_folder(real)) return err(texts::with(texts::kOutsidePdfFolders, path));
  auto status = app.open(real.string());
  if (!status) return err(texts::with(texts::kOpenerFailed, status.error()));
  if (*status != 0) {
    // A code with bit 31 set reads better as the hexadecimal value it stands for.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(*status));
    return err(texts::with(texts::kOpenerStatus, *status < 0 ? hex : std::to_string(*status)));
  }
  return {};
}

}  // namespace quill::print_and_play
