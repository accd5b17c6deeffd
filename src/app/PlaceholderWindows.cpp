#include "app/PlaceholderWindows.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/VeltoCore.hpp"

namespace velto {

PlaceholderWindows::PlaceholderWindows(VeltoCore& core, std::function<void()> quit)
    : core_(core), popover_(std::make_unique<QWidget>()) {
  popover_->setWindowTitle(QStringLiteral("Velto"));
  auto* layout = new QVBoxLayout(popover_.get());
  name_ = new QLabel(popover_.get());
  state_ = new QLabel(popover_.get());
  // The device name may come from anywhere the user typed it: never read as markup.
  name_->setTextFormat(Qt::PlainText);
  state_->setTextFormat(Qt::PlainText);
  auto* quitButton = new QPushButton(QStringLiteral("Quit Velto"), popover_.get());
  QObject::connect(quitButton, &QPushButton::clicked, popover_.get(), [quit = std::move(quit)] { quit(); });
  layout->addWidget(name_);
  layout->addWidget(state_);
  layout->addWidget(quitButton);
  popover_->resize(320, 140);
  refresh();
  settings_ = core_.settings().subscribe([this](const auto&) { refresh(); });
}

PlaceholderWindows::~PlaceholderWindows() = default;

void PlaceholderWindows::refresh() {
  const auto& settings = core_.settings().get();
  name_->setText(QStringLiteral("This device: ") + QString::fromStdString(settings.name));
  state_->setText(settings.receiving ? QStringLiteral("Receiving from nearby devices")
                                     : QStringLiteral("Not receiving"));
}

void PlaceholderWindows::showPanel(bool focus) {
  // The user asked for something: bring the window forward. A peer's prompt shows as a
  // notification instead.
  if (focus) openPopover();
}

void PlaceholderWindows::togglePopover() {
  if (popover_->isVisible())
    closePopover();
  else
    openPopover();
}

void PlaceholderWindows::openPopover() {
  // Also brings back a window that the window manager minimised.
  popover_->showNormal();
  activate();
}

void PlaceholderWindows::closePopover() { popover_->hide(); }

void PlaceholderWindows::activate() {
  popover_->raise();
  popover_->activateWindow();
}

}  // namespace velto
