/*
 * Builds one permission's card and keeps it in step with the shared checklist. A click writes to
 * the checklist, whose subscription calls refresh(), and refresh() works out the texts, the
 * visible buttons and the accessible name from the state read at that moment. Only requesting_
 * lives outside the checklist: act() sets it and the answer clears it, and both call refresh()
 * themselves. The card and its badge are painted by hand, while the texts and buttons are child
 * widgets.
 */
#include "ui/onboarding/PermissionRow.hpp"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/design/Painting.hpp"
#include "ui/onboarding/SettingsRowHint.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

constexpr int rowPadding = 14;
constexpr int badgeSide = 34;
// The badge and the header's gap: the items under the header line up with the title.
constexpr int indent = rowPadding + badgeSide + 12;

// The row's buttons side by side when they fit the width, else stacked at the leading edge.
class ButtonFlow : public QWidget {
 public:
  ButtonFlow() {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool stacked() const { return stackedAt(width()); }
  // The size of a single row, against which stackedAt() measures: buttons 110, 120 and 40 wide
  // give 110 + 10 + 120 + 10 + 40 = 290, so a width of 290 still holds one row and 289 stacks.
  QSize sizeHint() const override {
    int width = 0;
    int height = 0;
    for (QWidget* button : visibleButtons()) {
      width += button->sizeHint().width() + (width > 0 ? horizontalGap : 0);
      height = std::max(height, button->sizeHint().height());
    }
    return {width, height};
  }
  // Only the widest button counts here. The width of the whole row as a minimum would keep a
  // layout from making the widget narrow enough to stack.
  QSize minimumSizeHint() const override {
    int width = 0;
    for (QWidget* button : visibleButtons()) width = std::max(width, button->sizeHint().width());
    return {width, 0};
  }
  bool hasHeightForWidth() const override { return true; }
  // Three stacked buttons 34 high need 34 + 8 + 34 + 8 + 34 = 118. The steps must match those in
  // place(), or the last button would be cut off.
  int heightForWidth(int width) const override {
    if (!stackedAt(width)) return sizeHint().height();
    int height = 0;
    for (QWidget* button : visibleButtons()) height += button->sizeHint().height() + (height > 0 ? verticalGap : 0);
    return height;
  }
  // Runs on a resize and also from refresh(), because a new label or a hidden button moves the
  // others even when this widget keeps its size.
  void place() {
    const bool stack = stacked();
    const int rowHeight = sizeHint().height();
    int x = 0;
    int y = 0;
    for (QWidget* button : visibleButtons()) {
      const QSize hint = button->sizeHint();
      if (stack) {
        button->setGeometry(0, y, hint.width(), hint.height());
        y += hint.height() + verticalGap;
      } else {
        button->setGeometry(x, (rowHeight - hint.height()) / 2, hint.width(), hint.height());
        x += hint.width() + horizontalGap;
      }
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  static constexpr int horizontalGap = 10;
  static constexpr int verticalGap = 8;
  bool stackedAt(int width) const { return sizeHint().width() > width; }
  std::vector<QWidget*> visibleButtons() const {
    std::vector<QWidget*> list;
    for (QObject* child : children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      // isHidden() tells whether the button itself was hidden. isVisible() is also false while a
      // parent is not shown yet, which would leave the size hints empty before the first show.
      if (widget && !widget->isHidden()) list.push_back(widget);
    }
    return list;
  }
};

}  // namespace

// Members are initialised in their declared order: permission_ is filled before the texts read it,
// and buttons_ exists before the three buttons take it as their parent. ButtonFlow places the
// buttons in the order they are created here.
PermissionRow::PermissionRow(OnboardingPermission permission, ChecklistBinding checklist, QWidget* parent)
    : QWidget(parent),
      permission_(std::move(permission)),
      checklist_(std::move(checklist)),
      title_(new VeText(permission_.title, textFont(TextStyle::body, QFont::DemiBold), ColorToken::veInk)),
      detail_(new VeText({}, textFont(TextStyle::callout), ColorToken::veMuted)),
      hint_(new VeText(permission_.hint, textFont(TextStyle::footnote), ColorToken::veMuted)),
      buttons_(new ButtonFlow),
      primary_(new OnboardingButton(QStringLiteral("Open Settings"), OnboardingButtonStyle::chip, buttons_)),
      confirm_(new OnboardingButton(QStringLiteral("I've allowed it"), OnboardingButtonStyle::outlineCompact, buttons_)),
      skip_(new VeTextButton(QStringLiteral("Skip"), textFont(TextStyle::subheadline), ColorToken::veMuted, {}, buttons_)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  detail_->setMaxLines(0);
  hint_->setMaxLines(0);
  title_->setMaxLines(0);
  skip_->setMinimumHeight(34);
  confirm_->setAccessibleDescription(QStringLiteral("Tick this once you've allowed it in Settings"));

  auto* layout = new QVBoxLayout(this);
  // The left margin of 14 + 34 + 12 = 60 leaves room for the badge, which paintEvent() draws
  // without the layout knowing of it.
  layout->setContentsMargins(indent, rowPadding, rowPadding, rowPadding);
  layout->setSpacing(8);
  auto* header = new QVBoxLayout;
  header->setSpacing(2);
  header->addWidget(title_);
  header->addWidget(detail_);
  layout->addLayout(header);
  if (!permission_.hintRow.isEmpty()) {
    settingsHint_ = new SettingsRowHint(permission_.hintRow);
    layout->addWidget(settingsHint_);
  }
  layout->addWidget(hint_);
  layout->addWidget(buttons_);

  connect(primary_, &QAbstractButton::clicked, this, [this] { act(); });
  connect(confirm_, &QAbstractButton::clicked, this,
          [this] { checklist_->update([&](PermissionChecklist& list) { list.confirm(permission_.id); }); });
  connect(skip_, &QAbstractButton::clicked, this,
          [this] { checklist_->update([&](PermissionChecklist& list) { list.skip(permission_.id); }); });
  subscription_ = checklist_->subscribe([this](const PermissionChecklist&) { refresh(); });
  refresh();
}

PermissionState PermissionRow::state() const {
  const auto row = checklist_->get().row(permission_.id);
  return row ? row->state : PermissionState::unknown;
}

// Granted and confirmed both leave the switch and read "Done". A skipped permission keeps its
// description behind the prefix, so it still says what it is for.
QString PermissionRow::detailText() const {
  switch (state()) {
    case PermissionState::unknown: return permission_.detail;
    case PermissionState::denied: return QStringLiteral("Turned off. You can turn it on in Settings.");
    case PermissionState::skipped: return QStringLiteral("Skipped. ") + permission_.detail;
    case PermissionState::granted:
    case PermissionState::confirmed: break;
  }
  return QStringLiteral("Done");
}

bool PermissionRow::buttonsStacked() const { return static_cast<ButtonFlow*>(buttons_)->stacked(); }

void PermissionRow::act() {
  PermissionAction action = PermissionAction::none;
  // tap() works on the list and also returns what to do next. The action is carried out of the
  // lambda so that a request starts only after the update has ended.
  checklist_->update([&](PermissionChecklist& list) { action = list.tap(permission_.id); });
  switch (action) {
    case PermissionAction::request: {
      // Until the answer is in, the row waits as it is: no "Open Settings" and no hints that
      // would show for a moment before "Done" and move the rows around.
      requesting_ = true;
      // requesting_ is not part of the checklist, so no subscription reports the change.
      refresh();
      // The answer is written even when the row is gone by then: the flow still shows it.
      permission_.runRequest([permission = permission_, checklist = checklist_, row = QPointer<PermissionRow>(this)] {
        // The request hands over no result, so a check reads the state afterwards. The callbacks
        // own copies of the permission and of the checklist pointer, but hold the row by a
        // QPointer, which turns null when the row is deleted.
        permission.runCheck([id = permission.id, checklist, row](PermissionState state) {
          // Cleared before the update, so that a refresh set off by the update already sees the
          // request as over.
          if (row) row->requesting_ = false;
          checklist->update([&](PermissionChecklist& list) {
            // A state still unknown after a request counts as denied, so the row says "Turned off"
            // instead of going back to its first text.
            list.update(id, state == PermissionState::unknown ? PermissionState::denied : state);
          });
          if (row) row->refresh();
        });
      });
      break;
    }
    case PermissionAction::openSettings: permission_.runOpenSettings(); break;
    case PermissionAction::none: break;
  }
}

void PermissionRow::refresh() {
  const PermissionState current = state();
  const bool done = isDone(current);
  const bool toSettings =
      !requesting_ && checklist_->get().action(permission_.id) == PermissionAction::openSettings;
  detail_->setText(detailText());
  if (settingsHint_) settingsHint_->setVisible(!done && toSettings);
  hint_->setVisible(!done && toSettings && !permission_.hint.isEmpty());
  buttons_->setVisible(!done);
  // The label stays "Allow" while a request runs, even if the checklist already points to the
  // settings.
  const bool asks = requesting_ || checklist_->get().action(permission_.id) == PermissionAction::request;
  primary_->setText(asks ? QStringLiteral("Allow") : QStringLiteral("Open Settings"));
  primary_->setEnabled(!requesting_);
  primary_->updateGeometry();
  confirm_->setVisible(!permission_.readable);
  skip_->setVisible(current != PermissionState::skipped);
  skip_->setEnabled(!requesting_);
  buttons_->updateGeometry();
  // Must come after the setText() and setVisible() calls above, since place() goes by the size
  // hints and hidden flags they leave behind.
  static_cast<ButtonFlow*>(buttons_)->place();
  const QString status = done ? QStringLiteral("done")
                         : current == PermissionState::skipped ? QStringLiteral("skipped")
                                                                 : QStringLiteral("not done");
  setAccessibleName(permission_.title + QStringLiteral(", ") + status);
  update();
}

void PermissionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool done = isDone(state());
  const QRectF card = rect();
  painter.fillPath(paint::continuousRoundedRect(card, 14), Theme::color(ColorToken::veSurface));
  QColor border = Theme::color(done ? ColorToken::veSuccess : ColorToken::veLine);
  if (done) border.setAlphaF(0.5f);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  // A pen centred on the widget's edge would lose its outer half to clipping, so the outline
  // follows a path pulled inside the card.
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(card, 1), 14));

  const QRectF badge(rowPadding, rowPadding, badgeSide, badgeSide);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::color(done ? ColorToken::veSuccess : ColorToken::veAccentSoft));
  painter.drawEllipse(badge);
  Symbols::paint(painter, done ? QStringLiteral("checkmark") : permission_.systemImage, Symbols::box(badge.center(), 15),
                 done ? QColor(Qt::white) : Theme::color(ColorToken::veAccent));
}

}  // namespace velto
