#pragma once
// Test seams: validate another manifest text, and run the lookups against another table.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "security/config.h"

namespace quill::security {
class ProductTable;
}

namespace quill::security::testing {

// What load_security_config does, on the given text.
Result<std::vector<SecurityProduct>> load_security_config_from(std::string_view text);

// While alive, find_security_product (and so every policy) consults a table loaded once from
// `text` instead of the compiled-in one. Not thread-safe against its own construction; tests
// create it before starting threads.
class ScopedSecurityConfig {
 public:
  explicit ScopedSecurityConfig(std::string text);
  ~ScopedSecurityConfig();
  ScopedSecurityConfig(const ScopedSecurityConfig&) = delete;
  ScopedSecurityConfig& operator=(const ScopedSecurityConfig&) = delete;

  // How many times this table ran its load (0 or 1).
  int loads() const;
  bool loaded() const;

 private:
  std::shared_ptr<int> loads_;
  std::unique_ptr<ProductTable> table_;
  const ProductTable* previous_;
};

}  // namespace quill::security::testing
