#include "ui/design/controls/VeScreen.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// The scrolled page: the background to every edge, the column centred in it.
class ScreenPage : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
  }
};

}  // namespace

VeScreen::VeScreen(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* page = new ScreenPage;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(maximumColumnWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  views_ = new QVBoxLayout(column_);
  views_->setContentsMargins(20, 16, 20, 16);
  views_->setSpacing(22);
  // The column takes the width up to its maximum; what is left goes to both sides equally.
  row->addStretch(1);
  row->addWidget(column_, 1000, Qt::AlignTop);
  row->addStretch(1);
  setWidget(page);
  // The viewport shows the page's own background, also while the page is shorter than it.
  viewport()->setAutoFillBackground(false);
}

void VeScreen::addView(QWidget* view) { views_->addWidget(view); }

}  // namespace velto
