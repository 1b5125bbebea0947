#include "e2e_error/e2e_error.h"

namespace murmelo::e2e {

std::string E2eError::message() const {
  struct Show {
    std::string operator()(const Malformed& e) const { return "malformed " + e.what + ": " + e.detail; }
    std::string operator()(const BadCredential& e) const { return "bad credential: " + e.text; }
    std::string operator()(const RefusedByPolicy& e) const { return "refused by policy: " + e.text; }
  };
  return std::visit(Show{}, value_);
}

}  // namespace murmelo::e2e
