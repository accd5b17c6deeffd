#include "ui/onboarding/OnboardingView.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/animation/Animations.hpp"
#include "ui/onboarding/ConnectScreen.hpp"
#include "ui/onboarding/DoneScreen.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/PageDots.hpp"
#include "ui/onboarding/PermissionsScreen.hpp"
#include "ui/design/animation/ReduceMotion.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/onboarding/WelcomeScreen.hpp"

namespace velto {
namespace {

constexpr int contentWidth = 520;
constexpr int sidePadding = 24;

}  // namespace

// The middle of the view: the step's screen, centred and at most 520 wide; during a change of
// step it draws the outgoing and the incoming screen instead.
class OnboardingView::StepHolder : public QWidget {
 public:
  explicit StepHolder(OnboardingView& view) : view_(view) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QRect screenRect() const {
    const int width = std::min(contentWidth, this->width() - 2 * sidePadding);
    return {(this->width() - width) / 2, 0, std::max(0, width), height()};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { view_.placeScreen(); }
  void paintEvent(QPaintEvent*) override {
    if (!view_.transitioning()) return;
    QPainter painter(this);
    const qreal progress = view_.transition_.currentValue().toReal();
    const bool slide = !ReduceMotion::enabled();
    const QRect area = screenRect();
    const qreal distance = slide ? area.width() : 0;
    painter.setOpacity(1 - progress);
    painter.drawPixmap(QPointF(area.left() - progress * distance, area.top()), view_.outgoing_);
    painter.setOpacity(progress);
    painter.drawPixmap(QPointF(area.left() + (1 - progress) * distance, area.top()), view_.incoming_);
  }

 private:
  OnboardingView& view_;
};

OnboardingView::OnboardingView(OnboardingHost host, OnboardingFlow flow, OnboardingStore* store, QWidget* parent)
    : QWidget(parent),
      host_(std::move(host)),
      flow_(std::move(flow)),
      store_(store),
      checklist_(std::make_shared<Observable<PermissionChecklist>>(host_.checklist())),
      back_(new VeTextButton(QStringLiteral("Back"), textFont(TextStyle::body), ColorToken::veMuted)),
      skip_(new VeTextButton(QStringLiteral("Skip"), textFont(TextStyle::body), ColorToken::veMuted)),
      holder_(new StepHolder(*this)),
      dots_(new PageDots(flow_.position().index, flow_.position().count)),
      primary_(new OnboardingButton(QStringLiteral("Continue"), OnboardingButtonStyle::cta)) {
  setFocusPolicy(Qt::StrongFocus);
  skip_->setAccessibleDescription(QStringLiteral("Skips the welcome. You can see it again in Settings."));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QWidget;
  top->setFixedHeight(44);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(20, 0, 20, 0);
  topRow->addWidget(back_);
  topRow->addStretch(1);
  topRow->addWidget(skip_);
  layout->addWidget(top);
  layout->addWidget(holder_, 1);

  auto* footer = new QWidget;
  footer_ = new QVBoxLayout(footer);
  footer_->setContentsMargins(sidePadding, 0, sidePadding, 20);
  footer_->setSpacing(16);
  footer_->addWidget(dots_, 0, Qt::AlignHCenter);
  footer_->addWidget(primary_);
  layout->addWidget(footer);

  connect(back_, &QAbstractButton::clicked, this, &OnboardingView::goBack);
  connect(skip_, &QAbstractButton::clicked, this, &OnboardingView::skip);
  connect(primary_, &QAbstractButton::clicked, this, &OnboardingView::primary);

  transition_.setStartValue(0.0);
  transition_.setEndValue(1.0);
  transition_.setDuration(350);
  transition_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&transition_, &QVariantAnimation::valueChanged, holder_, qOverload<>(&QWidget::update));
  connect(&transition_, &QVariantAnimation::finished, this, [this] {
    outgoing_ = {};
    incoming_ = {};
    if (screen_) screen_->show();
    holder_->update();
  });
  showStep(false);
}

void OnboardingView::goBack() {
  const auto before = flow_.current();
  flow_.back();
  stepChanged(before);
}

void OnboardingView::skip() { finish(); }

void OnboardingView::primary() {
  if (flow_.isFinished || flow_.isLast()) {
    finish();
    return;
  }
  const auto before = flow_.current();
  flow_.next();
  stepChanged(before);
}

void OnboardingView::finish() {
  if (store_) store_->finish();
  if (host_.onFinish) host_.onFinish();
}

void OnboardingView::stepChanged(std::optional<OnboardingStep> before) {
  if (flow_.current() == before) return;
  if (store_) store_->setResumeStep(flow_.current());
  showStep(true);
}

QWidget* OnboardingView::makeScreen() {
  const auto step = flow_.current();
  if (!step || *step == OnboardingStep::done) return new DoneScreen(host_);
  switch (*step) {
    case OnboardingStep::welcome: return new WelcomeScreen;
    case OnboardingStep::connect: return new ConnectScreen(host_.onPair);
    case OnboardingStep::permissions: return new PermissionsScreen(host_.permissions, checklist_);
    case OnboardingStep::dropShelf:
      if (host_.dropShelfScreen) return host_.dropShelfScreen();
      return new QWidget;
    case OnboardingStep::done: break;
  }
  return new DoneScreen(host_);
}

void OnboardingView::showStep(bool animated) {
  const bool last = flow_.isFinished || flow_.isLast();
  back_->setVisible(flow_.index != 0);
  skip_->setVisible(!last);
  primary_->setText(last ? QStringLiteral("Start using Velto") : QStringLiteral("Continue"));
  primary_->updateGeometry();
  dots_->setPosition(flow_.position().index, flow_.position().count);

  QWidget* previous = screen_;
  transition_.stop();
  screen_ = makeScreen();
  screen_->setParent(holder_);
  placeScreen();
  if (animated && previous && Animations::enabled() && isVisible()) {
    outgoing_ = previous->grab();
    incoming_ = screen_->grab();
    screen_->hide();
    transition_.start();
  } else {
    screen_->show();
  }
  delete previous;
  holder_->update();
}

void OnboardingView::placeScreen() {
  if (screen_) screen_->setGeometry(holder_->screenRect());
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    primary_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The footer grows to 520 wide at most, centred.
  const int side = std::max(sidePadding, (width() - contentWidth) / 2);
  footer_->setContentsMargins(side, 0, side, 20);
  placeScreen();
}

void OnboardingView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground)); }

}  // namespace velto
