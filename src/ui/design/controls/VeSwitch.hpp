#pragma once

#include <QAbstractButton>
#include <QColor>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

// An on/off switch: a capsule track filled with the tint while on, a white knob that slides
// over 0.15 s. It shows no label: its title is its accessible name.
class VeSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit VeSwitch(const QString& accessibleTitle, QWidget* parent = nullptr);

  // The fill of the track while on; the brand orange unless set.
  void setTint(const QColor& tint);
  QColor tint() const { return tint_; }
  // Sets the state without emitting toggled(): for callers that show a value they hold.
  void setCheckedQuietly(bool on);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  QColor tint_;
  AnimatedValue knob_;
};

}  // namespace velto
