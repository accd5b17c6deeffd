/*
 * Names an event by the index of its variant alternative, so the names must stand in the order of
 * the types in `value`.
 */
#include "server/ReceiverEvent.hpp"

#include <array>

namespace velto {

std::string_view ReceiverEvent::caseName() const {
  static constexpr std::array<std::string_view, std::variant_size_v<decltype(value)>> names{
      "transferAccepted", "textReceived", "urlReceived", "fileProgress",       "fileSaved",
      "transferFinished", "transferEnded", "addDeviceRequested", "paired", "unpaired",
      "activeTransfersChanged"};
  return names[value.index()];
}

}  // namespace velto
