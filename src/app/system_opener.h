#pragma once
// The desktop's own handler for URLs and files, handed to the shell and to command bodies.
#include <memory>

#include "core/app.h"

namespace quill::app {

// The system opener: xdg-open with an argument vector; waits for it and reports its status.
std::shared_ptr<core::Opener> system_opener();

}  // namespace quill::app
