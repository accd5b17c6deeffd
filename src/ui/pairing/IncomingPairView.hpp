#pragma once

#include <QWidget>

#include <optional>

#include "core/ReceiverModel.hpp"
#include "runtime/Signal.hpp"

namespace velto {

class PairingView;

// The pairing screen for a pairing that a peer asks for: the peer's name, platform and code,
// the "Receive without asking" switch and the two answers, which go to the receiver model.
// The switch edits the queued prompt itself, so the answer carries the latest choice even when
// the view was made before it changed. The model must outlive the view.
class IncomingPairView : public QWidget {
  Q_OBJECT
 public:
  IncomingPairView(ReceiverModel& receiver, IncomingPair pair, QWidget* parent = nullptr);

  PairingView* pairingView() const { return view_; }
  // The queued prompt's choice; the view's own while the prompt is no longer queued.
  bool receiveWithoutAsking() const;

 private:
  // The queued prompt with this view's id.
  std::optional<IncomingPair> queued() const;
  void refresh();
  void match();
  void mismatch();

  ReceiverModel& receiver_;
  const IncomingPair pair_;
  PairingView* view_;
  Subscription prompts_;
};

}  // namespace velto
