#pragma once
// Stands in for the window's event channel: counts what the launcher's code sends to the page.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"

namespace bench {

class CountingEvents : public quill::core::EventSink {
 public:
  quill::Status emit(std::string_view, std::string payload) override {
    bytes += payload.size();
    ++events;
    return {};
  }
  std::atomic<std::uint64_t> events{0}, bytes{0};
};

}  // namespace bench
