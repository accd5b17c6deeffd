/*
 * Builds the onboarding step that offers the drop shelf as two radio-like cards, with a shortcut
 * box that appears only under the "on" answer. A click on a card goes to `choose`, which records
 * the answer in `picked_`, redraws through `render` and writes the setting to the controller at
 * once. `render` derives both cards and the box from `picked_` alone, so whatever changes the
 * answer must call it afterwards. The screen keeps a reference to the controller, which must
 * outlive it.
 */
#include "app/shelf/DropShelfOnboardingScreen.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/ShortcutRecorder.hpp"
#include "ui/design/Accessibility.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/RoundedSurface.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {
// `heightForWidth` and `paintEvent` both build on these measures and the two fonts below. A change
// made in only one of those methods makes the card's height disagree with the text drawn in it.
constexpr int choiceInset = 12;
constexpr int choiceIcon = 18;
constexpr int iconGap = 12;

QFont choiceTitleFont() { return textFont(TextStyle::body, QFont::DemiBold); }
QFont choiceDetailFont() { return textFont(TextStyle::callout); }
}  // namespace

// Being checkable, the button flips its own state on a click before `clicked` is emitted. The
// screen's `render` then sets the state again, so clicking the chosen card leaves it chosen.
ShelfChoice::ShelfChoice(const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent), title_(title), detail_(detail) {
  setCheckable(true);
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(detail);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The new text may wrap to a different number of lines, so the layout is asked to measure again as
// well as to repaint.
void ShelfChoice::setDetail(const QString& detail) {
  if (detail == detail_) return;
  detail_ = detail;
  setAccessibleDescription(detail);
  updateGeometry();
  update();
}

// `setChecked` does not emit `clicked`, so `render` can call this without running `choose` again.
void ShelfChoice::setSelected(bool selected) {
  setChecked(selected);
  update();
}

// Must match the text column of `paintEvent`: at width 340 the text gets 340 - 24 - 21.6 - 12 =
// 282.4 px. The sum is rounded up so that a fraction of a pixel never cuts the last line.
int ShelfChoice::heightForWidth(int width) const {
  const qreal textWidth = width - 2 * choiceInset - (choiceIcon * 1.2) - iconGap;
  const qreal detail = paint::layoutLines(detail_, choiceDetailFont(), textWidth, 100).height();
  const qreal title = paint::layoutLines(title_, choiceTitleFont(), textWidth, 100).height();
  return int(std::ceil(2 * choiceInset + title + 2 + detail));
}

QSize ShelfChoice::sizeHint() const { return {340, heightForWidth(340)}; }

QSize ShelfChoice::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void ShelfChoice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The opacity holds for everything painted after it, so a disabled card fades as a whole.
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF box = QRectF(rect());
  painter.fillPath(paint::continuousRoundedRect(box, 14), Theme::color(ColorToken::veSurface));
  const bool on = selected();
  const qreal border = on ? 1.5 : 1;
  painter.setPen(QPen(Theme::color(on ? ColorToken::veAccent : ColorToken::veLine), border));
  painter.setBrush(Qt::NoBrush);
  // The radius shrinks by half the pen's width because the stroke's path runs inside the edge: 14
  // - 0.75 = 13.25 when selected, 13.5 otherwise.
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(box, border), 14 - border / 2));

  const QPointF iconCentre(box.left() + choiceInset + choiceIcon * 0.6, box.center().y());
  if (on) {
    Symbols::paintPalette(painter, QStringLiteral("checkmark.circle.fill"), Symbols::box(iconCentre, choiceIcon),
                          Theme::color(ColorToken::veOnAccent), Theme::color(ColorToken::veAccent));
  } else {
    Symbols::paint(painter, QStringLiteral("circle"), Symbols::box(iconCentre, choiceIcon), Theme::color(ColorToken::veLineStrong));
  }
  const qreal textLeft = box.left() + choiceInset + choiceIcon * 1.2 + iconGap;
  const qreal textWidth = box.right() - choiceInset - textLeft;
  const auto title = paint::layoutLines(title_, choiceTitleFont(), textWidth, 100);
  const auto detail = paint::layoutLines(detail_, choiceDetailFont(), textWidth, 100);
  // Title, 2 px gap and detail are centred as one block, so a card taller than its text shares the
  // spare height above and below.
  const qreal top = box.center().y() - (title.height() + 2 + detail.height()) / 2;
  painter.setFont(choiceTitleFont());
  painter.setPen(Theme::color(ColorToken::veInk));
  paint::drawLines(painter, QRectF(textLeft, top, textWidth, title.height()), title, Qt::AlignLeft);
  painter.setFont(choiceDetailFont());
  painter.setPen(Theme::color(ColorToken::veMuted));
  paint::drawLines(painter, QRectF(textLeft, top + title.height() + 2, textWidth, detail.height()), detail, Qt::AlignLeft);
}

DropShelfOnboardingScreen::DropShelfOnboardingScreen(DropShelfController& shelf, QWidget* parent,
                                                     ShelfPreview::WallClock clock)
    : QWidget(parent), shelf_(shelf) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(16);
  column->addStretch(1);

  preview_ = new ShelfPreview(this, std::move(clock));
  hideFromAccessibility(preview_);
  column->addWidget(preview_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  auto* title = new VeText(QStringLiteral("Send while you drag"), textFont(TextStyle::title2, QFont::Bold), ColorToken::veInk, this);
  auto* body = new VeText(
      QStringLiteral("Drag a file, hold two keys, and your devices pop up next to the pointer. Drop it on one to send."),
      textFont(TextStyle::body), ColorToken::veMuted, this);
  for (VeText* text : {title, body}) {
    text->setMaxLines(0);
    text->setAlignment(Qt::AlignHCenter);
    texts->addWidget(text);
  }
  title->setHeading(true);
  column->addLayout(texts);

  auto* choices = new QVBoxLayout;
  choices->setSpacing(10);
  turnOn_ = new ShelfChoice(QStringLiteral("Turn it on"), turnOnDetail(shelf_.shortcut().get()), this);
  // Keeps the card's text in step when the shortcut changes while the screen exists; the
  // constructor argument above covers only the current value.
  shortcutChanges_ = shelf_.shortcut().subscribe(
      [this](const std::optional<ShelfShortcut>& shortcut) { turnOn_->setDetail(turnOnDetail(shortcut)); });
  notNow_ = new ShelfChoice(QStringLiteral("Not now"), QStringLiteral("You can turn it on later in Settings."), this);
  connect(turnOn_, &QAbstractButton::clicked, this, [this] { choose(true); });
  connect(notNow_, &QAbstractButton::clicked, this, [this] { choose(false); });
  // Without global input (Wayland) the shelf cannot work; "Not now" is the only answer.
  turnOn_->setEnabled(shelf_.available());
  choices->addWidget(turnOn_);
  choices->addWidget(notNow_);
  column->addLayout(choices);

  box_ = new RoundedSurface(ColorToken::veSurface, 14, this);
  auto* boxLayout = new QVBoxLayout(box_);
  boxLayout->setContentsMargins(14, 14, 14, 14);
  boxLayout->setSpacing(8);
  boxLayout->addWidget(new VeText(QStringLiteral("Your shortcut"), textFont(TextStyle::callout, QFont::DemiBold),
                                  ColorToken::veInk, box_));
  recorder_ = new ShortcutRecorder(shelf_, box_);
  boxLayout->addWidget(recorder_, 0, Qt::AlignLeft);
  auto* hint = new VeText(QStringLiteral("Hold these two keys while you drag a file. To use different keys, click the "
                                         "shortcut and hold the new pair."),
                          textFont(TextStyle::caption), ColorToken::veMuted, box_);
  hint->setMaxLines(0);
  boxLayout->addWidget(hint);
  column->addWidget(box_);

  column->addStretch(1);
  column->addSpacing(4);
  render();
}

// Without a shortcut the text names no keys, so the optional is read only after this check.
QString DropShelfOnboardingScreen::turnOnDetail(const std::optional<ShelfShortcut>& shortcut) {
  if (!shortcut) return QStringLiteral("Uses two keys of your choice.");
  return QStringLiteral("Uses ") + QString::fromStdString(shortcut->spoken()) + QStringLiteral(". You can change them.");
}

void DropShelfOnboardingScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. The answer already picked must survive those.
  if (event->spontaneous()) return;
  // Each time the step is shown the choice starts open, unless the shelf is on already.
  picked_.reset();
  // With the shelf off, the answer stays empty rather than false, so neither card is marked, even
  // after an earlier "Not now".
  if (shelf_.enabled().get()) picked_ = true;
  render();
}

// Takes effect on the click itself, not on leaving the step. Clicking the chosen card again writes
// the setting again.
void DropShelfOnboardingScreen::choose(bool on) {
  picked_ = on;
  render();
  shelf_.setEnabled(on);
}

void DropShelfOnboardingScreen::render() {
  // An empty optional equals neither true nor false, so both cards stay unmarked until there is an
  // answer. Testing `!picked_` instead would mix up "no answer" with "Not now".
  turnOn_->setSelected(picked_ == true);
  notNow_->setSelected(picked_ == false);
  const bool show = picked_ == true;
  // Fades only when the box goes from hidden to shown on a visible screen; the call from the
  // constructor and a repeated "Turn it on" skip it.
  if (show && box_->isHidden() && Animations::enabled() && isVisible()) {
    // The box fades in over 0.2 s; the effect goes once it is done (it would spoil grabs).
    auto* effect = new QGraphicsOpacityEffect(box_);
    // The box owns the effect and the effect owns its animation. Setting another effect, or none,
    // deletes both, so a fade cut short by a newer one cannot remove the newer effect when it
    // ends.
    box_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, box_, [box = box_] { box->setGraphicsEffect(nullptr); });
    fade->start();
  }
  // Comes after the fade has started, so the box first appears at opacity 0 instead of flashing at
  // full strength. Hiding has no fade.
  box_->setVisible(show);
}

}  // namespace velto
