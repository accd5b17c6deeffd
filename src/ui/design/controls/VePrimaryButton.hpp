#pragma once

#include <QAbstractButton>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

// The primary action: a capsule of the accent gradient with a light inner border and the label
// in semibold on it. Pressing dims it to 0.85 and shrinks it to 0.98 over 0.12 s; a disabled
// button is drawn at 0.45 whether or not it is pressed. Only the capsule takes clicks.
class VePrimaryButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit VePrimaryButton(const QString& text, QWidget* parent = nullptr);
  // A destructive action ("Remove"): the capsule in `veDanger` instead of the accent gradient.
  void setDestructive(bool destructive);
  bool destructive() const { return destructive_; }

  // 0 released, 1 pressed; eases between them.
  qreal pressProgress() const { return press_.value(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  AnimatedValue press_;
  bool destructive_ = false;
};

}  // namespace velto
