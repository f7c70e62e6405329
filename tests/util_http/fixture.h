#pragma once
#include <gtest/gtest.h>

#include "fakes/loopback_server.h"
#include "util/http/client.h"
#include "util/http/testing.h"
#include "util/http/texts.h"

namespace quill::http {

// Every test starts and ends with the seam cleared, so no route leaks between tests.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset(); }
  void TearDown() override { testing::reset(); }

  static Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
  }
};

inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

}  // namespace quill::http
