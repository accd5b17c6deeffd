/*
 * Shows the recent items in a scrolling list and puts that list in a window of its own. The view
 * only builds the frame, a group at the top of a padded column; RecentRows fills the group from
 * the entries that setEntries passes on. The window places itself once and afterwards is only
 * shown and raised.
 */
#include "app/windows/MacRecentListView.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/windows/RecentRows.hpp"
#include "platform/qt/WindowCentring.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeGroup.hpp"

namespace velto {

MacRecentListView::MacRecentListView(MacRecentActions::Services services, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumSize(440, 380);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(22);
  group_ = new VeGroup(std::nullopt, std::nullopt, {}, std::nullopt, false, 12, 0, content);
  column->addWidget(group_);
  // Takes the spare height, so that a short list stays at the top.
  column->addStretch(1);
  setWidget(content);
  // QScrollArea::setWidget turns the widget's background filling on, so it has to be turned off
  // again after that call. Otherwise the content would cover the background that paintEvent draws.
  content->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  rows_ = std::make_unique<RecentRows>(group_->content(), group_->surface(), services);
}

// Defined here because the unique_ptr needs the complete RecentRows to delete it, and the header
// only declares that class.
MacRecentListView::~MacRecentListView() = default;

void MacRecentListView::setEntries(const std::vector<RecentEntry>& entries, const QDateTime& now) {
  rows_->setEntries(entries, now);
}

void MacRecentListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Theme::color(ColorToken::veBackground));
  QScrollArea::paintEvent(event);
}

RecentWindow::RecentWindow(MacRecentActions::Services services, QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Recent"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new MacRecentListView(services, this);
  layout->addWidget(list_);
  resize(windowSize);
}

void RecentWindow::present() {
  // Set at the first call and never cleared, so a later call leaves the window where the user
  // moved it.
  if (!placed_) {
    placed_ = true;
    placeOnScreen(*this, windowSize, /*fixedSize=*/false);
  }
  show();
  raise();
  activateWindow();
}

}  // namespace velto
