#include "share/ShareViewController.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "share/ShareSendView.hpp"

namespace velto {

ShareViewController::ShareViewController(VeltoCore& core, std::vector<SharedItem> items, ShareItemLoader loader,
                                         std::function<void()> onClosed, QWidget* parent)
    : QWidget(parent), loader_(std::move(loader)), onClosed_(std::move(onClosed)) {
  setWindowTitle(QStringLiteral("Send with Velto"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  sheet_ = new ShareSendView(core, std::move(items), loader_, [this] {
    loader_.cleanTemp();
    closed_ = true;
    hide();
    if (onClosed_) onClosed_();
  }, this);
  layout->addWidget(sheet_);
  // A sheet, not a document: the window manager offers no resizing.
  setFixedSize(width, height);
}

void ShareViewController::keyPressEvent(QKeyEvent* event) {
  // Escape is the sheet's button, as in any dialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    sheet_->dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

ShareViewController::~ShareViewController() = default;

void ShareViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sheet_->start();
}

void ShareViewController::closeEvent(QCloseEvent* event) {
  if (closed_) return event->accept();
  // The window goes once the sheet has ended, which may wait for the loading to stop.
  event->ignore();
  sheet_->dismiss();
}

}  // namespace velto
