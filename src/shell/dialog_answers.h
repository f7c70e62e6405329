#pragma once
// Test builds only. WebDriver cannot reach a GTK file chooser, so under automation a test may
// answer it from a file instead. The file holds the next answer: a JSON list of paths, or null
// for a chooser closed without a choice. It is removed once read; without it the chooser counts
// as closed. Every request is also appended, as one JSON line (title, defaultPath, directory,
// multiple), to the file's name followed by ".asked", so a test can see what the page asked.
// The page's alert and confirm are real dialogs that a test answers on the display; what each
// showed (kind, title, message) is appended the same way to the file's name and
// ".script-dialogs".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.h"

namespace quill::shell::testing {

using DialogAnswer = std::optional<std::vector<std::string>>;

void answer_dialogs_from(std::filesystem::path file);

// Nothing when no answer file was named: the real chooser opens.
std::optional<DialogAnswer> dialog_answer(const DialogOptions& options);

// Does nothing when no answer file was named.
void note_script_dialog(std::string_view kind, std::string_view title, std::string_view message);

}  // namespace quill::shell::testing
