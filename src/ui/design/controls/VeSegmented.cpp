/*
 * Builds a row of fixed-size buttons over a painted track and holds one caller value as the
 * selection. A click runs setSelection(), which checks the matching segment and unchecks the
 * others, and then emits selectionChanged(); setSelection() called from code does the first half
 * alone. Segments and options are matched by index, so both must stay in the same order.
 */
#include "ui/design/controls/VeSegmented.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// One option. It is a real button, so keyboards and assistive technology reach it; a selected
// segment reports itself checked.
class Segment : public QAbstractButton {
 public:
  Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    // Measured in the heavier font even while unselected, so a segment keeps its width when
    // selection changes its weight. A label 40.3 wide gives 41 + 24 = 65.
    const QFontMetricsF metrics(textFont(TextStyle::subheadline, QFont::DemiBold));
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 24, int(std::ceil(metrics.height())) + 12};
  }

 protected:
  // The base version would toggle, so a second click on the selected segment would uncheck it.
  void nextCheckState() override {}  // the control decides, from the caller's value

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected) {
      const QRectF area = rect();
      painter.fillPath(paint::continuousRoundedRect(area.translated(0, 1), 8), QColor(0, 0, 0, qRound(0.08 * 255)));
      painter.fillPath(paint::continuousRoundedRect(area, 8), Theme::color(ColorToken::veSurface));
    }
    painter.setFont(textFont(TextStyle::subheadline, selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(Theme::color(selected ? ColorToken::veInk : ColorToken::veMuted));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
};

}  // namespace

VeSegmented::VeSegmented(const QList<Option>& options, const QVariant& selection, QWidget* parent)
    : QWidget(parent), options_(options) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  for (const Option& option : options_) {
    auto* segment = new Segment(option.first, this);
    layout->addWidget(segment);
    const QVariant value = option.second;
    connect(segment, &QAbstractButton::clicked, this, [this, value] {
      // The value is stored before the signal, so a slot that calls selection() reads the new one.
      // A click on the segment already selected emits as well.
      setSelection(value);
      Q_EMIT selectionChanged(value);
    });
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setSelection(selection);
}

void VeSegmented::setSelection(const QVariant& value) {
  selection_ = value;
  const QList<QAbstractButton*> all = segments();
  for (int i = 0; i < all.size(); ++i) all[i]->setChecked(options_[i].second == value);
}

// Children come back in the order they were created, which is the order of options_.
// setSelection() indexes by it, so another button as a direct child would break the match.
QList<QAbstractButton*> VeSegmented::segments() const {
  return findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void VeSegmented::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(paint::continuousRoundedRect(rect(), 10), Theme::color(ColorToken::veSurface2));
}

}  // namespace velto
