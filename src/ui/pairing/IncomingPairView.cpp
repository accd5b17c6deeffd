#include "ui/pairing/IncomingPairView.hpp"

#include <QVBoxLayout>

#include "ui/pairing/PairPromptContent.hpp"
#include "ui/pairing/PairingView.hpp"

namespace velto {

IncomingPairView::IncomingPairView(ReceiverModel& receiver, IncomingPair pair, QWidget* parent)
    : QWidget(parent), receiver_(receiver), pair_(std::move(pair)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PairingView(pairingContent(pair_.prompt, receiveWithoutAsking()), this);
  layout->addWidget(view_);
  connect(view_, &PairingView::matchClicked, this, &IncomingPairView::match);
  connect(view_, &PairingView::mismatchClicked, this, &IncomingPairView::mismatch);
  // A prompt that is no longer queued keeps its last state: the write has nowhere to go.
  connect(view_, &PairingView::receiveWithoutAskingChanged, this,
          [this](bool on) { receiver_.setReceiveWithoutAsking(pair_.id(), on); });
  prompts_ = receiver_.pairPrompts().subscribe([this](const auto&) { refresh(); });
}

std::optional<IncomingPair> IncomingPairView::queued() const {
  for (const IncomingPair& pair : receiver_.pairPrompts().get()) {
    if (pair.id() == pair_.id()) return pair;
  }
  return std::nullopt;
}

bool IncomingPairView::receiveWithoutAsking() const {
  return queued().value_or(pair_).receiveWithoutAsking;
}

void IncomingPairView::refresh() { view_->setContent(pairingContent(pair_.prompt, receiveWithoutAsking())); }

void IncomingPairView::match() {
  // Copies: answering removes the prompt, and the host may let go of the view meanwhile.
  const IncomingPair answer = queued().value_or(pair_);
  receiver_.decide(answer, true);
}

void IncomingPairView::mismatch() {
  const IncomingPair answer = pair_;
  receiver_.decide(answer, false);
}

}  // namespace velto
