/*
 * Supplies the category through which a std::error_code holding a ConnectionError finds its name
 * and message text.
 */
#include "https/ConnectionError.hpp"

#include <string>

namespace velto {

const std::error_category& connectionErrorCategory() {
  class Category final : public std::error_category {
   public:
    const char* name() const noexcept override { return "velto.connection"; }
    std::string message(int value) const override {
      switch (static_cast<ConnectionError>(value)) {
        case ConnectionError::malformedRequest: return "malformed request";
        case ConnectionError::requestHeadTooLarge: return "request head too large";
        case ConnectionError::idleTimeout: return "peer idle too long";
      }
      // Reached for a value that names no enumerator, such as 0.
      return "connection error";
    }
  };
  // Error categories compare by address, so codes match only while they share this one instance.
  static const Category category;
  return category;
}

}  // namespace velto
