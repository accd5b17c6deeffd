/*
 * Turns the state of a send into the plain value that the views draw, and derives the text, ring
 * and badge from its phase. The fraction is stored as it comes; limits are applied only where it
 * is read.
 */
#include "ui/devices/SendIndicator.hpp"

#include "ui/design/Formatting.hpp"

namespace velto {

SendIndicator SendIndicator::of(const SendState& state) {
  switch (state.kind) {
    case SendState::Kind::idle: return idle();
    case SendState::Kind::connecting: return connecting();
    case SendState::Kind::waiting: return waiting();
    case SendState::Kind::sending: return sending(state.progress);
    case SendState::Kind::done: return done();
    case SendState::Kind::failed: return failed(QString::fromStdString(state.message));
  }
  // Reached only by a kind outside the enum, which then shows as idle.
  return idle();
}

bool SendIndicator::busy() const {
  return phase == Phase::sending || phase == Phase::connecting || phase == Phase::waiting;
}

std::optional<QString> SendIndicator::statusText() const {
  switch (phase) {
    case Phase::idle: return std::nullopt;
    case Phase::connecting: return QStringLiteral("Connecting…");
    case Phase::waiting: return QStringLiteral("Waiting to accept…");
    case Phase::sending: return sendingStatusText(fraction);
    case Phase::done: return QStringLiteral("Sent");
    // An empty message is still a value, so it does not fall back to the tile's subtitle as idle
    // does.
    case Phase::failed: return message;
  }
  return std::nullopt;
}

std::optional<double> SendIndicator::ringFraction() const {
  if (phase != Phase::sending) return std::nullopt;
  if (!(fraction > 0.02)) return 0.02;  // also for a value that is not a number
  // So 0 gives 0.02, 0.42 stays 0.42 and 1.3 gives 1.
  return std::min(fraction, 1.0);
}

SendIndicator::Badge SendIndicator::badge() const {
  if (phase == Phase::done) return Badge::done;
  if (phase == Phase::failed) return Badge::failed;
  return Badge::none;
}

QString sendingStatusText(double fraction) {
  return QStringLiteral("Sending ") + QString::number(percentOf(fraction)) + QLatin1Char('%');
}

}  // namespace velto
