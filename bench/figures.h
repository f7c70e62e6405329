#pragma once
// Each figure of the table: runs the launcher's own code and the anchor on the same input and
// reports one JSON line (measure.h).
#include <filesystem>

namespace bench {

void download_figures(const std::filesystem::path& work, int runs);
void extraction_figure(const std::filesystem::path& work, int runs);
void patch_figure(const std::filesystem::path& work, int runs);
void main_loop_gap_figures(const std::filesystem::path& work);
void pdf_save_figure(const std::filesystem::path& work, int runs);

}  // namespace bench
