#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Constants of the peer protocol.
struct Velto {
  static constexpr std::string_view serviceType = "_velto._tcp";
  static constexpr std::string_view serviceDomain = "local.";
  static constexpr std::int64_t protocolVersion = 2;
  static constexpr std::int64_t preferredPort = 48217;
  static constexpr std::int64_t maxJSONBody = 1'048'576;
  static constexpr std::chrono::seconds decisionTimeout{120};
  static constexpr double transferExpiry = 600.0;
  // Both executables share the files kept under this name (see SharedContainer).
  static constexpr std::string_view appGroup = "velto";

  // The link as it stands when its scheme is http or https (in any case), else none.
  static std::optional<std::string> webURL(const std::optional<std::string>& text);
};

}  // namespace velto
