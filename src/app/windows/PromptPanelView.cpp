/*
 * Turns a prompt state into a single content widget that fills the view. `setState` picks a choice
 * by priority, has the factory make a widget only when that choice changed or its widget is
 * missing, and reports changed prompt counts last.
 */
#include "app/windows/PromptPanelView.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Theme.hpp"

namespace velto {

bool PromptPanelState::hasContent() const {
  return pairPromptCount > 0 || pairPrompt || offerPromptCount > 0 || offerPrompt || outgoingPairing || showingNearby ||
         showingSend;
}

PromptPanelChoice PromptPanelChoice::of(const PromptPanelState& state) {
  if (state.pairPrompt) return {Content::incomingPairing, *state.pairPrompt};
  if (state.outgoingPairing) return {Content::outgoingPairing, *state.outgoingPairing};
  if (state.offerPrompt) return {Content::offer, *state.offerPrompt};
  if (state.showingNearby) return {Content::nearby, {}};
  if (state.showingSend) return {Content::send, {}};
  return {};
}

PromptPanelView::PromptPanelView(MakeContent make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
  setFixedWidth(fixedWidth);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void PromptPanelView::setState(const PromptPanelState& state) {
  const PromptPanelChoice choice = PromptPanelChoice::of(state);
  // The second test makes the content again when the choice is the same but its widget is gone,
  // which the QPointer shows as null.
  if (!(choice == choice_) || (!content_ && choice.content != PromptPanelChoice::Content::none)) {
    if (content_) {
      content_->hide();
      // Deletion waits for the event loop, because the old content may itself have triggered this
      // call and still be running its handler.
      content_->deleteLater();
      layout_->removeWidget(content_);
    }
    choice_ = choice;
    content_ = choice.content == PromptPanelChoice::Content::none || !make_ ? nullptr : make_(choice);
    if (content_) {
      content_->setParent(this);
      if (choice.content == PromptPanelChoice::Content::nearby) content_->setFixedHeight(nearbyHeight);
      layout_->addWidget(content_);
      content_->show();
    }
    updateGeometry();
    adjustSize();
  }
  const std::pair<std::size_t, std::size_t> counts{state.pairPromptCount, state.offerPromptCount};
  // The first call has nothing to compare with and reports nothing. The new counts are stored
  // before the callback, so a nested `setState` with the same state does not report again.
  const bool changed = counts_ && *counts_ != counts;
  counts_ = counts;
  if (changed && countsChanged) countsChanged();
}

void PromptPanelView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground));
}

}  // namespace velto
