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

  // Clipboard limits. Text sizes count UTF-8 bytes.
  static constexpr std::int64_t maxClipboardBody = 14'680'064;
  static constexpr std::int64_t maxClipboardText = 1'048'576;
  // Larger images travel as lazy representations, fetched only when pasted.
  static constexpr std::int64_t eagerImageLimit = 10'485'760;
  // How long the lazy representations of the current item stay available to peers.
  static constexpr std::chrono::seconds clipboardLazyLifetime{600};

  // The link as it stands when its scheme is http or https (in any case), else none.
  static std::optional<std::string> webURL(const std::optional<std::string>& text);
};

}  // namespace velto
