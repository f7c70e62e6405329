#pragma once
// The desktop's own handler for URLs and files, handed to the shell and to command bodies.
#include <chrono>
#include <memory>

#include "core/app.h"

namespace quill::app {

// How long the opener watches xdg-open for a failure before it counts as started.
inline constexpr std::chrono::milliseconds kOpenerGrace{500};

// The system opener: xdg-open with an argument vector. It returns once the handler has run
// for the grace period (0) or has ended within it (its status), and never waits for a browser
// or viewer that stays in the foreground; such a handler is reaped when it ends.
std::shared_ptr<core::Opener> system_opener(std::chrono::milliseconds grace = kOpenerGrace);

}  // namespace quill::app
