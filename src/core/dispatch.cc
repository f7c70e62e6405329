/*
 * Finds the named row and starts it; an unknown name returns false, unanswered.
 */
#include "core/command.h"

namespace quill::core {

bool dispatch_command(InvokeMessage msg) {
  const CommandRow* row = find_command(msg.command);
  if (!row) return false;
  start_command(*row, std::move(msg));
  return true;
}

}  // namespace quill::core
