#pragma once
// Unpacks a downloaded full build (a zip archive) into its game folder, entry by entry,
// reporting progress as the share of entries done.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/texts.h"  // zip_texts: the texts its failures read
#include "util/base/result.h"

namespace quill::download {

// Called with entries done / entries × 100 whenever an "extracting" event is due.
using ExtractProgress = std::function<void(double percentage)>;

// Skips "__MACOSX/", members whose stored name holds a NUL and names that would lead out of
// target_dir (taken from the working directory when relative); creates only folders and
// regular files, with the entry's permission bits. Refuses an archive whose declared sizes do
// not fit the free space of the target's filesystem, and an entry that holds more than it
// declares. Stops at the first failing entry and returns its result text.
Status extract_zip_archive(const std::filesystem::path& archive,
                           const std::filesystem::path& target_dir,
                           const ExtractProgress& progress);

// When an event is due: at each 5 % step of the entry count, or once a whole second has
// passed since the last event.
class ExtractionSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  ExtractionSchedule(std::size_t entries, TimePoint start) : entries_(entries), last_(start) {}
  // Counts one processed entry; gives the percentage when an event is due now.
  std::optional<double> advance(TimePoint now);

 private:
  std::size_t entries_;
  std::size_t done_ = 0;
  TimePoint last_;
};

}  // namespace quill::download
