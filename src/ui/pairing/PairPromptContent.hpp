#pragma once

#include "server/PairPrompt.hpp"
#include "ui/pairing/PairingView.hpp"

namespace velto {

// The pairing screen for a pairing that a peer asks for: its name ("this device" when it sent
// none), its platform (a platform text that is none of the four draws as a Windows PC) and
// code, the caller's receive-without-asking choice, no status, neither busy nor finished.
PairingView::Content pairingContent(const PairPrompt& prompt, bool receiveWithoutAsking);

}  // namespace velto
