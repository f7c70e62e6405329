#pragma once
// The table of every command the page can call. It reaches into each subsystem, so it lives at
// the top beside start-up; the command mechanism below it knows none of them.
#include <cstddef>
#include <span>
#include <string_view>

#include "core/command.h"

namespace quill::app {

// Rows sorted by name.
std::span<const core::CommandRow> command_rows();
const core::CommandRow* find_command(std::string_view name);
std::size_t command_count();
std::size_t async_command_count();

// The shell's invoke handler. Returns false only for a name that is not in the table; the
// shell then rejects the call with "Command {} not found".
bool dispatch_command(core::InvokeMessage msg);

}  // namespace quill::app
