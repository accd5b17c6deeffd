/*
 * Connects one shared pairing to a passive PairingView. Changes of the code, the switch or the
 * phase make the view read the whole pairing again, while clicks go back as confirm, reject or a
 * new switch value. Reaching the done phase also starts a delayed task that calls the host's close
 * callback with the pairing's id.
 */
#include "ui/pairing/OutgoingPairingView.hpp"

#include <QVBoxLayout>

#include "ui/pairing/PairingView.hpp"

namespace velto {
namespace {

PairingView::Content contentOf(const OutgoingPairing& pairing) {
  PairingView::Content content;
  content.peerName = QString::fromStdString(pairing.peerName());
  content.peerPlatform = pairing.peerPlatform();
  content.code = QString::fromStdString(pairing.code().get());
  content.replacesKnownDevice = pairing.replacesKnownDevice();
  content.receiveWithoutAsking = pairing.receiveWithoutAsking().get();
  // The look is built from the converted peer name, so the status line and the title show the same
  // text.
  const OutgoingPairingLook look = OutgoingPairingLook::of(pairing.phase().get(), content.peerName);
  content.status = look.status;
  content.busy = look.busy;
  content.finished = look.finished;
  return content;
}

}  // namespace

OutgoingPairingView::OutgoingPairingView(Runtime runtime, std::shared_ptr<OutgoingPairing> pairing, OnClose onClose,
                                         QWidget* parent)
    : QWidget(parent), runtime_(std::move(runtime)), pairing_(std::move(pairing)), onClose_(std::move(onClose)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PairingView(contentOf(*pairing_), this);
  layout->addWidget(view_);
  connect(view_, &PairingView::matchClicked, this, &OutgoingPairingView::match);
  connect(view_, &PairingView::mismatchClicked, this, &OutgoingPairingView::mismatch);
  connect(view_, &PairingView::receiveWithoutAskingChanged, this,
          [this](bool on) { pairing_->setReceiveWithoutAsking(on); });

  // The signal's value is ignored here: refresh() reads everything from the pairing, so one change
  // cannot leave the other fields stale.
  code_ = pairing_->code().subscribe([this](const std::string&) { refresh(); });
  receiveWithoutAsking_ = pairing_->receiveWithoutAsking().subscribe([this](bool) { refresh(); });
  // Only changes count: a pairing that is done already when the view is made closes by "Done".
  phase_ = pairing_->phase().subscribe([this](const OutgoingPairing::Phase& phase) { phaseChanged(phase); });
}

OutgoingPairingView::~OutgoingPairingView() { delayedClose_.cancel(); }

// Starting here rather than in the constructor means that building the view starts nothing, and
// that the subscriptions are in place before the pairing is started.
void OutgoingPairingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pairing_->start();
}

void OutgoingPairingView::refresh() { view_->setContent(contentOf(*pairing_)); }

void OutgoingPairingView::phaseChanged(const OutgoingPairing::Phase& phase) {
  // Refreshing comes before the early return, so every phase is drawn, and the done text is set
  // before the closing delay begins.
  refresh();
  if (phase.kind != OutgoingPairing::Phase::Kind::done) return;
  // The task owns copies of what it needs: it may start after the view has gone (and then
  // meets its cancellation at the sleep).
  delayedClose_ = runtime_.spawn([runtime = runtime_, onClose = onClose_, id = pairing_->id()]() -> asio::awaitable<void> {
    co_await runtime.sleep(closeDelay);
    onClose(id);
  });
}

// The primary button has two meanings. In the done and failed phases it only closes; in the others
// it confirms the codes. The phase is read at the click, not remembered from the last refresh.
void OutgoingPairingView::match() {
  using Kind = OutgoingPairing::Phase::Kind;
  const Kind kind = pairing_->phase().get().kind;
  if (kind == Kind::done || kind == Kind::failed) {
    close();
  } else {
    pairing_->confirm();
  }
}

// The pairing is rejected before the host is told to close, since the callback may release this
// view.
void OutgoingPairingView::mismatch() {
  pairing_->reject();
  close();
}

void OutgoingPairingView::close() {
  // Copies: the host may let go of the view inside its close.
  const OnClose onClose = onClose_;
  // The id is copied as well, so the callback's argument stays valid if the pairing goes away
  // during the call.
  onClose(std::string(pairing_->id()));
}

}  // namespace velto
