#pragma once

#include <QAbstractButton>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

// The looks of the onboarding's buttons. None has a disabled look of its own.
enum class OnboardingButtonStyle {
  // OnboardingCTAStyle: the flow's wide gradient button, as wide as offered, at least 54 high;
  // pressing fades it to 0.85 and shrinks it to 0.99 over 0.12 s.
  cta,
  // OnboardingChipStyle: a permission row's gradient capsule, at least 34 high; pressed 0.85.
  chip,
  // OnboardingOutlineStyle: an accent outline capsule, regular (at least 44 high) or compact
  // (at least 34); pressed 0.7.
  outline,
  outlineCompact,
};

class OnboardingButton : public QAbstractButton {
  Q_OBJECT
 public:
  OnboardingButton(const QString& text, OnboardingButtonStyle style, QWidget* parent = nullptr);

  OnboardingButtonStyle style() const { return style_; }
  // The opacity and scale the button is drawn at now.
  qreal drawnOpacity() const;
  qreal drawnScale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return style_ == OnboardingButtonStyle::cta; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  int sidePadding() const;
  int minimumHeight() const;
  // The pressed share: eased for the wide button, at once for the others.
  qreal pressed() const;

  OnboardingButtonStyle style_;
  AnimatedValue press_;
};

}  // namespace velto
