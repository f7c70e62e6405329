#pragma once
// The paths the native file dialog returned in this run. The shell's dialog records each answer;
// a command that reads a file the page names accepts only one of these, so the page reaches no
// file the user did not pick.
#include <string>
#include <string_view>
#include <vector>

namespace quill::core {

void record_chosen_files(const std::vector<std::string>& paths);
// Byte for byte as the dialog returned it.
bool was_chosen(std::string_view path);

namespace testing {
void forget_chosen_files();
}  // namespace testing

}  // namespace quill::core
