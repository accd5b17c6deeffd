#pragma once

#include <memory>

#include "core/OutgoingPairing.hpp"
#include "runtime/Observable.hpp"

namespace velto {

// The model's requests that the prompt panel shows.
struct PanelRequests {
  Observable<bool>& showingNearby;
  Observable<bool>& showingSend;
  Observable<std::shared_ptr<OutgoingPairing>>& outgoingPairing;
};

// The user closed the prompt panel: the nearby list and the send panel are no longer asked
// for, and an outgoing pairing that has not finished is refused and dropped. Left running, its
// confirmation would still wait at the peer, and the peer would store this device once its
// user accepts, while nothing here could confirm it any more. Prompts from peers stay pending.
void panelClosedByUser(const PanelRequests& requests);

// Refuses an outgoing pairing that is still under way, for the same reason, when the user
// leaves it by closing the panel or by starting another one.
void refuseIfUnfinished(OutgoingPairing& pairing);

}  // namespace velto
