#pragma once
// What command bodies may ask of the application around them. The shell provides the real
// implementations; tests provide their own. Nothing here knows about GTK.
#include <memory>
#include <string>
#include <string_view>

#include "util/base/result.h"

namespace quill::core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends a named event with a compact JSON payload to the page. Callable from any thread;
  // listeners receive events in the order they were emitted.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a URL or an absolute file path with the system's default handler (xdg-open),
  // started with an argument list, never through a shell. Returns the handler's exit status;
  // an error when it could not be started.
  virtual Result<int> open(const std::string& url_or_path) = 0;
};

// Copyable application handle: download workers keep their own copy.
struct AppHandle {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Opener> opener;

  Status emit(std::string_view event, std::string payload_json) const;
  Result<int> open(const std::string& url_or_path) const;
};

}  // namespace quill::core
