#pragma once
// The one-time holder behind find_security_product (internal to this module and its tests).
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "security/config.h"

namespace quill::security {

class ProductTable {
 public:
  using Loader = std::function<Result<std::vector<SecurityProduct>>()>;
  explicit ProductTable(Loader loader) : loader_(std::move(loader)) {}

  // Checks the id before loading, so lookups of other games never parse anything.
  Result<const SecurityProduct*> find(std::string_view game_id) const;
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }

 private:
  const Result<std::vector<SecurityProduct>>& outcome() const;

  Loader loader_;
  mutable std::once_flag once_;
  mutable std::optional<Result<std::vector<SecurityProduct>>> outcome_;
  mutable std::atomic<bool> loaded_{false};
};

// The table lookups consult: the compiled-in one unless a test installed another.
const ProductTable& current_table();
const ProductTable* install_table(const ProductTable* table);  // returns the previous override

}  // namespace quill::security
