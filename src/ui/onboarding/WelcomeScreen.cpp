#include "ui/onboarding/WelcomeScreen.hpp"

#include <QPainter>

#include <cmath>

#include "ui/design/Painting.hpp"
#include "ui/onboarding/ScreenText.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/onboarding/TransferHero.hpp"

namespace velto {
namespace {

constexpr int logoSide = 76;
constexpr int welcomeGap = 20;
// The parts of the height that the logo's margin above and the picture take.
constexpr qreal logoTop = 0.04;
constexpr qreal heroShare = 0.42;

}  // namespace

WelcomeScreen::WelcomeScreen(QWidget* parent)
    : QWidget(parent),
      hero_(new TransferHero(this)),
      text_(new ScreenText(QStringLiteral("Send anything to your own devices"),
                           QStringLiteral("No account, no cloud, just your network."), this)) {
  setAccessibleName(QStringLiteral("Velto"));
}

QRectF WelcomeScreen::logoRect() const {
  return QRectF((width() - logoSide) / 2.0, logoTop * height(), logoSide, logoSide);
}

int WelcomeScreen::heightForWidth(int width) const {
  // The logo, the picture and the text with a gap between each and below the last.
  const int fixed = logoSide + 3 * welcomeGap + text_->heightForWidth(width);
  return int(std::ceil(fixed / (1 - logoTop - heroShare)));
}

void WelcomeScreen::resizeEvent(QResizeEvent*) {
  const QRectF logo = logoRect();
  const int heroTop = int(logo.bottom()) + welcomeGap;
  const int heroHeight = int(heroShare * height());
  hero_->setGeometry(0, heroTop, width(), heroHeight);
  const int textTop = heroTop + heroHeight + welcomeGap;
  text_->setGeometry(0, textTop, width(), text_->heightForWidth(width()));
}

void WelcomeScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF logo = logoRect();
  // The logo's shadow: black at 12 %, 4 down, softened over 8.
  paint::softShadow(painter, logo, 18, 8, QPointF(0, 4), 0.12, 4);
  painter.save();
  painter.setClipPath(paint::continuousRoundedRect(logo, 18));
  // The logo file has its own margin around the tile: scale it so the tile fills the square.
  const qreal scale = 128.0 / 112.0;
  const QRectF image(logo.center().x() - logo.width() * scale / 2, logo.center().y() - logo.height() * scale / 2,
                     logo.width() * scale, logo.height() * scale);
  Symbols::paint(painter, QStringLiteral("AppLogo"), image, Qt::white);
  painter.restore();
}

}  // namespace velto
