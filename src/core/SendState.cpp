/*
 * Turns a state's kind into a fixed word, ignoring progress and message; a value outside the enum
 * gives "idle".
 */
#include "core/SendState.hpp"

namespace velto {

std::string_view SendState::caseName() const {
  switch (kind) {
    case Kind::idle: return "idle";
    case Kind::connecting: return "connecting";
    case Kind::waiting: return "waiting";
    case Kind::sending: return "sending";
    case Kind::done: return "done";
    case Kind::failed: return "failed";
  }
  return "idle";
}

}  // namespace velto
