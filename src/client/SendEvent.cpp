/*
 * Names an event's case by looking up the variant's index in a table.
 */
#include "client/SendEvent.hpp"

namespace velto {

std::string_view SendEvent::caseName() const {
  // The order must match the alternatives of `Value`.
  static constexpr std::string_view names[] = {"waitingForAcceptance", "accepted", "progress", "finished"};
  return names[value.index()];
}

}  // namespace velto
