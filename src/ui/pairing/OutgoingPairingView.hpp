#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/OutgoingPairing.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Signal.hpp"
#include "runtime/Task.hpp"

namespace velto {

class PairingView;

// The pairing screen of a pairing that this device starts with a nearby one: it starts the
// pairing when shown, shows its code and phase, confirms ("Codes match, add device") or
// rejects ("Codes don't match") it, and once the pairing is done asks its host to close it,
// one second later or at once with "Done".
//
// Every close names the pairing, and the host closes only the pairing it still shows: a
// pairing that the host began to show within that second stays. The delayed close ends with
// the view. `onClose` may run inside a click: a host that deletes the view uses deleteLater.
class OutgoingPairingView : public QWidget {
  Q_OBJECT
 public:
  using OnClose = std::function<void(const std::string& pairingID)>;

  static constexpr std::chrono::seconds closeDelay{1};

  OutgoingPairingView(Runtime runtime, std::shared_ptr<OutgoingPairing> pairing, OnClose onClose,
                      QWidget* parent = nullptr);
  ~OutgoingPairingView() override;

  const std::shared_ptr<OutgoingPairing>& pairing() const { return pairing_; }
  PairingView* pairingView() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void phaseChanged(const OutgoingPairing::Phase& phase);
  void match();
  void mismatch();
  void close();

  Runtime runtime_;
  std::shared_ptr<OutgoingPairing> pairing_;
  OnClose onClose_;
  PairingView* view_;
  Subscription code_;
  Subscription phase_;
  Subscription receiveWithoutAsking_;
  Task delayedClose_;
};

}  // namespace velto
