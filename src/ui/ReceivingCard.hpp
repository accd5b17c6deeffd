#pragma once

#include <QWidget>

#include <optional>

namespace velto {

class VeSwitch;
class VeText;

// The card at the top of the popover: whether this device can be seen by its peers, with the
// switch that turns receiving on and off. The switch only reports the user's choice; the card
// shows whatever the caller sets.
class ReceivingCard : public QWidget {
  Q_OBJECT
 public:
  ReceivingCard(bool on, const QString& name, std::optional<QString> note, QWidget* parent = nullptr);

  void setState(bool on, const QString& name, std::optional<QString> note);
  bool isOn() const { return on_; }
  VeSwitch* toggle() const { return switch_; }
  VeText* captionText() const { return caption_; }

  // "Visible as " and the name (and " · " and the note) while on; "Off. Nearby devices can't see
  // you." while off.
  static QString caption(bool on, const QString& name, const std::optional<QString>& note);

 signals:
  void toggled(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_;
  QWidget* icon_;
  VeText* caption_;
  VeSwitch* switch_;
};

}  // namespace velto
