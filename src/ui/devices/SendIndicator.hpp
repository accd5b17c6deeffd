#pragma once

#include <QString>

#include <optional>

#include "core/SendState.hpp"

namespace velto {

// What a device's tile or circle shows of the send to that device: the status line, the ring
// or spinner around the glyph and the badge on it. The views take it as a plain value; the
// send controller's state maps onto it one case to one maker.
struct SendIndicator {
  enum class Phase { idle, connecting, waiting, sending, done, failed };
  enum class Badge { none, done, failed };

  Phase phase = Phase::idle;
  double fraction = 0;  // of `sending`
  QString message;      // of `failed`

  static SendIndicator idle() { return {}; }
  static SendIndicator connecting() { return {Phase::connecting, 0, {}}; }
  static SendIndicator waiting() { return {Phase::waiting, 0, {}}; }
  static SendIndicator sending(double fraction) { return {Phase::sending, fraction, {}}; }
  static SendIndicator done() { return {Phase::done, 0, {}}; }
  static SendIndicator failed(const QString& message) { return {Phase::failed, 0, message}; }
  // What the tile shows of a device's send state.
  static SendIndicator of(const SendState& state);

  // Sending, connecting or waiting: a click cancels, and the device is shown at full strength.
  bool busy() const;
  // "Sending 42%", "Connecting…", "Waiting to accept…", "Sent", the failure message; none
  // while idle.
  std::optional<QString> statusText() const;
  bool failedStatus() const { return phase == Phase::failed; }
  bool showsSpinner() const { return phase == Phase::connecting || phase == Phase::waiting; }
  // The share of the ring to draw while sending: never less than 2 %, so the ring shows at 0.
  std::optional<double> ringFraction() const;
  Badge badge() const;

  bool operator==(const SendIndicator&) const = default;
};

// "Sending " and the truncated percentage: 0.999 gives "Sending 99%".
QString sendingStatusText(double fraction);

}  // namespace velto
