#pragma once

#include <QWidget>

#include <optional>

#include "core/OutgoingPairing.hpp"
#include "kit/DevicePlatform.hpp"

namespace velto {

class DeviceGlyph;
class PairingCodeCells;
class SpinningArc;
class VeBorderedButton;
class VePrimaryButton;
class VeSwitch;
class VeText;

// The pairing confirmation screen: both devices, the code to compare, the "Receive without
// asking" switch, an optional status line and the two answers. It knows nothing of the pairing
// itself: it shows what it is given and reports the user's choices.
class PairingView : public QWidget {
  Q_OBJECT
 public:
  struct Content {
    QString peerName;
    DevicePlatform peerPlatform = DevicePlatform::macos;
    QString code;  // empty until the pairing start has been answered
    bool replacesKnownDevice = false;
    bool receiveWithoutAsking = false;
    std::optional<QString> status;  // none: no status row
    bool busy = false;
    bool finished = false;
  };

  explicit PairingView(const Content& content, QWidget* parent = nullptr);

  void setContent(const Content& content);
  const Content& content() const { return content_; }

  // "Pair again with NAME?" or "Add NAME?".
  static QString title(const QString& peerName, bool replacesKnownDevice);
  static QString subtitle(const QString& peerName, bool replacesKnownDevice);

  VeText* titleText() const { return title_; }
  VeText* subtitleText() const { return subtitle_; }
  PairingCodeCells* codeCells() const { return code_; }
  VeSwitch* receiveSwitch() const { return switch_; }
  QWidget* statusRow() const { return statusRow_; }
  VeText* statusText() const { return status_; }
  // Present only while the status row shows and the pairing is busy.
  SpinningArc* spinner() const { return spinner_; }
  VePrimaryButton* primaryButton() const { return primary_; }
  VeBorderedButton* mismatchButton() const { return mismatch_; }

 signals:
  void matchClicked();
  void mismatchClicked();
  void receiveWithoutAskingChanged(bool on);

 private:
  Content content_;
  DeviceGlyph* peerGlyph_;
  VeText* title_;
  VeText* subtitle_;
  PairingCodeCells* code_;
  VeSwitch* switch_;
  QWidget* statusRow_;
  VeText* status_;
  SpinningArc* spinner_ = nullptr;
  VePrimaryButton* primary_;
  VeBorderedButton* mismatch_;
};

// How the screen looks in each phase of a pairing that this device starts: the status line and
// whether the pairing is busy or finished. The pairing's phases map onto these one to one.
struct OutgoingPairingLook {
  std::optional<QString> status;
  bool busy = false;
  bool finished = false;

  static OutgoingPairingLook connecting(const QString& peerName);
  static OutgoingPairingLook confirming();
  static OutgoingPairingLook waitingForPeer(const QString& peerName);
  static OutgoingPairingLook done(const QString& peerName);
  static OutgoingPairingLook failed(const QString& message);
  static OutgoingPairingLook of(const OutgoingPairing::Phase& phase, const QString& peerName);

  // What the primary button does: confirm the codes, or (once finished) close the screen.
  enum class MatchAction { confirm, close };
  MatchAction matchAction() const { return finished ? MatchAction::close : MatchAction::confirm; }

  bool operator==(const OutgoingPairingLook&) const = default;
};

}  // namespace velto
