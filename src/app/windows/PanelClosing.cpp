/*
 * Withdraws what the prompt panel was asked to show once the user closes it.
 */
#include "app/windows/PanelClosing.hpp"

namespace velto {

void refuseIfUnfinished(OutgoingPairing& pairing) {
  using Kind = OutgoingPairing::Phase::Kind;
  const Kind phase = pairing.phase().get().kind;
  if (phase != Kind::done && phase != Kind::failed) pairing.reject();
}

void panelClosedByUser(const PanelRequests& requests) {
  requests.showingSend.set(false);
  requests.showingNearby.set(false);
  // This copy keeps the pairing alive while it is refused and then dropped.
  const std::shared_ptr<OutgoingPairing> pairing = requests.outgoingPairing.get();
  if (!pairing) return;
  refuseIfUnfinished(*pairing);
  requests.outgoingPairing.set(nullptr);
}

}  // namespace velto
