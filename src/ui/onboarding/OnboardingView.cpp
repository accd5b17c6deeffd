#include "ui/onboarding/OnboardingView.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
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
constexpr int screenSidePadding = 24;

}  // namespace

// The middle of the view: the step's screen, centred and at most 520 wide; during a change of
// step it draws the outgoing and the incoming screen instead.
class OnboardingView::StepHolder : public QWidget {
 public:
  explicit StepHolder(OnboardingView& view) : view_(view) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  static QRect screenRect(const QSize& size) {
    const int width = std::min(contentWidth, size.width() - 2 * screenSidePadding);
    return {(size.width() - width) / 2, 0, std::max(0, width), size.height()};
  }
  QRect screenRect() const { return screenRect(size()); }
  // The least height the screen can be laid out in at the width it gets in `size`: its
  // layout's least (wrapped texts at that width), else the height it asks for at that width.
  static int neededHeight(const QWidget& screen, const QSize& size) {
    const int width = screenRect(size).width();
    const QLayout* layout = screen.layout();
    if (layout == nullptr) return screen.hasHeightForWidth() ? screen.heightForWidth(width) : 0;
    int height = layout->totalMinimumSize().height();
    if (layout->hasHeightForWidth()) height = std::max(height, layout->totalMinimumHeightForWidth(width));
    return height;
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
  // On a screen too short for the whole window only the step's screen scrolls: Back, Skip and
  // the primary button stay in view.
  stepArea_ = new QScrollArea;
  stepArea_->setFrameShape(QFrame::NoFrame);
  stepArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stepArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  stepArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Sized here, never squeezed by the area below the height its screen needs.
  stepArea_->setWidgetResizable(false);
  stepArea_->setWidget(holder_);
  // Return still reaches the view, and the view's background shows behind the screen (the
  // area fills its widget with the toolkit's grey unless told not to).
  stepArea_->setFocusPolicy(Qt::NoFocus);
  stepArea_->viewport()->setAutoFillBackground(false);
  holder_->setAutoFillBackground(false);
  stepArea_->installEventFilter(this);
  layout->addWidget(stepArea_, 1);

  auto* footer = new QWidget;
  footer_ = new QVBoxLayout(footer);
  footer_->setContentsMargins(screenSidePadding, 0, screenSidePadding, 20);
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
  screen_->installEventFilter(this);
  stepArea_->verticalScrollBar()->setValue(0);
  fitHolder();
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

void OnboardingView::fitHolder() {
  // The room without a scroll bar.
  const QSize room = stepArea_->maximumViewportSize();
  const int needed = screen_ ? StepHolder::neededHeight(*screen_, room) : 0;
  if (needed <= room.height()) {
    holder_->resize(room);
    return;
  }
  // The scroll bar takes its width from the room, and a screen whose texts wrap needs more
  // height at the narrower width.
  const QSize narrower(room.width() - stepArea_->verticalScrollBar()->sizeHint().width(), room.height());
  holder_->resize(narrower.width(), std::max(needed, StepHolder::neededHeight(*screen_, narrower)));
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
  // The room changed, or the screen's content did (a permission row's hint came or went).
  if ((watched == stepArea_ && event->type() == QEvent::Resize) ||
      (watched == screen_ && event->type() == QEvent::LayoutRequest)) {
    fitHolder();
  }
  return QWidget::eventFilter(watched, event);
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
  const int side = std::max(screenSidePadding, (width() - contentWidth) / 2);
  footer_->setContentsMargins(side, 0, side, 20);
  placeScreen();
}

void OnboardingView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground)); }

}  // namespace velto
