/*
 * Shows whether the device receives, with a round icon, a caption and a switch. A flip of the
 * switch is passed on as the card's own `toggled` signal, while the caption and the icon wait for
 * the next setState(). That method brings all three parts in line with the given state. The icon
 * reads its state from the card through a reference instead of being told.
 */
#include "ui/transfers/ReceivingCard.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

class ReceivingIcon : public QWidget {
 public:
  // Keeps a reference, not a copy, so the flag passed in must live as long as the icon can paint.
  ReceivingIcon(const bool& on, QWidget* parent) : QWidget(parent), on_(on) {
    setFixedSize(34, 34);
    hideFromAccessibility(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = rect();
    QPainterPath circle;
    circle.addEllipse(disc);
    if (on_) {
      painter.fillPath(circle, VeGradient::accent(disc));
    } else {
      painter.fillPath(circle, Theme::color(ColorToken::veSurface2));
    }
    Symbols::paint(painter, QStringLiteral("dot.radiowaves.left.and.right"), Symbols::box(disc.center(), 15),
                   Theme::color(on_ ? ColorToken::veOnAccent : ColorToken::veMuted));
  }

 private:
  const bool& on_;
};

}  // namespace

ReceivingCard::ReceivingCard(bool on, const QString& name, std::optional<QString> note, QWidget* parent)
    : QWidget(parent), on_(on), lit_(on) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(14);
  // Must be the member lit_: a reference to the parameter `on` would dangle once the constructor
  // returns.
  icon_ = new ReceivingIcon(lit_, this);
  layout->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new VeText(QStringLiteral("Receiving"), textFont(TextStyle::headline), ColorToken::veInk, this));
  caption_ = new VeText({}, textFont(TextStyle::subheadline), ColorToken::veMuted, this);
  caption_->setMaxLines(2);
  texts->addWidget(caption_);
  layout->addLayout(texts, 1);
  layout->addItem(new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
  switch_ = new VeSwitch(QStringLiteral("Receiving"), this);
  layout->addWidget(switch_, 0, Qt::AlignVCenter);
  connect(switch_, &VeSwitch::toggled, this, &ReceivingCard::toggled);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setState(on, name, std::move(note));
}

// With the name "Desk" and the note "Guest", a visible card reads "Visible as Desk · Guest". When
// receiving is off, the name and the note are both left out.
QString ReceivingCard::caption(bool on, const QString& name, const std::optional<QString>& note, bool visible) {
  if (!on) return QStringLiteral("Off. Nearby devices can't see you.");
  QString text = visible ? QStringLiteral("Visible as ") + name : QStringLiteral("Not visible to nearby devices yet");
  if (note) text += QStringLiteral(" · ") + *note;
  return text;
}

void ReceivingCard::setState(bool on, const QString& name, std::optional<QString> note, bool visible) {
  on_ = on;
  // The icon lights up only once the device can be seen, so for a while the switch may be on
  // beside a muted icon.
  lit_ = on && visible;
  // The quiet setter is used because `toggled` is wired straight to the card's signal, where a
  // state set by the program would look like a flip by the user.
  switch_->setCheckedQuietly(on);
  caption_->setText(caption(on, name, note, visible));
  // The icon cannot notice that lit_ changed behind its reference, so it has to be told to
  // repaint.
  icon_->update();
}

void ReceivingCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(paint::continuousRoundedRect(rect(), 12), Theme::color(ColorToken::veSurface));
}

}  // namespace velto
