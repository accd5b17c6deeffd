#pragma once

#include <QWidget>

#include <optional>

namespace velto {

class VeSwitch;
class VeText;

// The card at the top of the popover: whether this device can be seen by its peers, with the
// switch that turns receiving on and off. The switch only reports the user's choice; the card
// shows whatever the caller sets. Receiving can be on while the device is not announced (no
// Avahi daemon): the card then does not claim that it is visible.
class ReceivingCard : public QWidget {
  Q_OBJECT
 public:
  ReceivingCard(bool on, const QString& name, std::optional<QString> note, QWidget* parent = nullptr);

  // `visible`: the device is announced.
  void setState(bool on, const QString& name, std::optional<QString> note, bool visible = true);
  bool isOn() const { return on_; }
  VeSwitch* toggle() const { return switch_; }
  VeText* captionText() const { return caption_; }

  // "Visible as " and the name (and " · " and the note) while on and announced; "Not visible to
  // nearby devices yet" (and the note) while on and not announced; "Off. Nearby devices can't
  // see you." while off.
  static QString caption(bool on, const QString& name, const std::optional<QString>& note, bool visible = true);

 signals:
  void toggled(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_;
  // On and announced: the icon is lit.
  bool lit_;
  QWidget* icon_;
  VeText* caption_;
  VeSwitch* switch_;
};

}  // namespace velto
