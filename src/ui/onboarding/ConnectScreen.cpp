/*
 * Builds the pairing step once as a column, held in the vertical middle by equal stretches above
 * and below it.
 */
#include "ui/onboarding/ConnectScreen.hpp"

#include <QVBoxLayout>

#include "ui/onboarding/CodeMatchAnimation.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/ScreenText.hpp"

namespace velto {

ConnectScreen::ConnectScreen(std::function<void()> onPair, QWidget* parent)
    : QWidget(parent),
      animation_(new CodeMatchAnimation),
      pair_(new OnboardingButton(QStringLiteral("Pair a device now"), OnboardingButtonStyle::outline)) {
  // The layout sits on this widget, so adding `animation_` and `pair_`, both created without a
  // parent, also hands their ownership to the screen.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(26);
  layout->addStretch(1);
  layout->addWidget(animation_, 0, Qt::AlignHCenter);
  layout->addWidget(new ScreenText(QStringLiteral("Pair once"),
                                   QStringLiteral("Devices on your network find each other. Check that both show the "
                                                  "same 4 digits.")));
  layout->addWidget(pair_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  // The callback moves into the connection and lives as long as it does; an empty one leaves the
  // click without effect.
  connect(pair_, &QAbstractButton::clicked, this, [onPair = std::move(onPair)] {
    if (onPair) onPair();
  });
}

}  // namespace velto
