/*
 * Looks up the message's command and starts it, moving the message only once a row is found.
 */
#include "app/command_table.h"

namespace quill::app {

bool dispatch_command(core::InvokeMessage msg) {
  const core::CommandRow* row = find_command(msg.command);
  if (!row) return false;
  core::start_command(*row, std::move(msg));
  return true;
}

}  // namespace quill::app
