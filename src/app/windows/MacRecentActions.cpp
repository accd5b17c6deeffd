/*
 * Turns a recent item into display values and into the single chip that acts on it.
 * RecentEntry::of converts the core's item to Qt types, and actionFor picks the action and its
 * value from that entry. setEntry keeps the result in action_ and builds the chip for it; a click
 * or a context menu request reads action_ again. The chip and action_ must therefore change
 * together, which is why setEntry replaces both in one go.
 */
#include "app/windows/MacRecentActions.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "kit/Velto.hpp"
#include "platform/qt/Clipboard.hpp"
#include "platform/qt/Workspace.hpp"
#include "ui/design/controls/VeChip.hpp"
#include "ui/design/controls/VeMenu.hpp"

namespace velto {

QString RecentEntry::symbol(Kind kind) {
  switch (kind) {
    case Kind::file: return QStringLiteral("doc");
    case Kind::photo: return QStringLiteral("photo");
    case Kind::text: return QStringLiteral("text.alignleft");
    case Kind::url: return QStringLiteral("link");
  }
  // Reached only by a value outside the enumerators, which then gets the plain document symbol.
  return QStringLiteral("doc");
}

RecentEntry RecentEntry::of(const RecentItem& item) {
  // A missing value stays missing instead of becoming an empty string, because actionFor treats
  // the two differently for texts.
  auto text = [](const std::optional<std::string>& value) -> std::optional<QString> {
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
  };
  RecentEntry entry;
  entry.id = item.id;
  // Seconds become whole milliseconds and the cast drops the rest: 1.2345 s gives 1234 ms.
  entry.date = QDateTime::fromMSecsSinceEpoch(qint64(item.date.sinceUnixEpoch() * 1000));
  entry.received = item.direction == RecentItem::Direction::received;
  entry.kind = item.kind;
  entry.title = QString::fromStdString(item.title);
  entry.peerName = QString::fromStdString(item.peerName);
  entry.path = text(item.path);
  entry.url = text(item.url);
  entry.text = text(item.text);
  return entry;
}

QDateTime RecentEntry::now(const Clock& clock) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.date().time_since_epoch()).count());
}

MacRecentActions::Action MacRecentActions::actionFor(const RecentEntry& entry) {
  switch (entry.kind) {
    case RecentEntry::Kind::file:
    case RecentEntry::Kind::photo: {
      if (!entry.path || entry.path->isEmpty()) return {};
      std::error_code error;
      const std::filesystem::path path(entry.path->toStdString());
      // The overload with an error code does not throw. A path that cannot be examined counts as
      // missing and gets no action.
      if (!std::filesystem::exists(path, error)) return {};
      return {Kind::openFile, *entry.path};
    }
    case RecentEntry::Kind::url:
      if (!entry.url || !Velto::webURL(entry.url->toStdString())) return {};
      return {Kind::openLink, *entry.url};
    case RecentEntry::Kind::text:
      // Only a missing text is turned away; one that is present but empty still gets "Copy".
      if (!entry.text) return {};
      return {Kind::copyText, *entry.text};
  }
  return {};
}

MacRecentActions::MacRecentActions(const RecentEntry& entry, Services services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setEntry(entry);
}

void MacRecentActions::setEntry(const RecentEntry& entry) {
  // The same non-empty id returns before the file system is asked, so a file deleted since keeps
  // its "Open" until run() finds it gone. An empty id cannot tell items apart, so such an entry is
  // worked out each time.
  if (entryID_ && !entry.id.empty() && *entryID_ == entry.id) return;
  entryID_ = entry.id;
  const Action action = actionFor(entry);
  // Different items can lead to the same action, and the chip is then kept. The second test
  // compares "has a chip" with "needs a chip": on a first call without an action both are false
  // and nothing is built.
  if (action == action_ && (chip_ != nullptr) == (action.kind != Kind::none)) return;
  action_ = action;
  delete chip_;
  chip_ = nullptr;
  if (action_.kind != Kind::none) {
    chip_ = new VeChip(action_.kind == Kind::copyText ? QStringLiteral("Copy") : QStringLiteral("Open"), this);
    layout()->addWidget(chip_);
    connect(chip_, &QAbstractButton::clicked, this, [this] { run(); });
    if (action_.kind == Kind::openFile) {
      chip_->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(chip_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is not null here: this handler exists only on a chip built for openFile, and a
        // change of action deletes the chip.
        QMenu* menu = makeContextMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(chip_->mapToGlobal(at));
      });
    }
  }
  updateGeometry();
}

QMenu* MacRecentActions::makeContextMenu(QWidget* parent) {
  if (action_.kind != Kind::openFile) return nullptr;
  auto* menu = new VeMenu(parent);
  // The handler gets its own copies of the path and the workspace pointer, so an open menu still
  // reveals its own file if setEntry changes action_ meanwhile.
  const std::filesystem::path file(action_.value.toStdString());
  Workspace* workspace = services_.workspace;
  connect(menu->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, menu, [workspace, file] {
    if (workspace) workspace->reveal(file);
  });
  return menu;
}

void MacRecentActions::run() {
  // Cleared before the attempt, so that only a failure of this click leaves a text in problem().
  problem_.clear();
  switch (action_.kind) {
    case Kind::none: return;
    case Kind::openFile: {
      std::error_code error;
      if (!std::filesystem::exists(std::filesystem::path(action_.value.toStdString()), error))
        return tell(QStringLiteral("This file is no longer there."));
      if (services_.workspace && !services_.workspace->open(QUrl::fromLocalFile(action_.value)))
        tell(QStringLiteral("No program here opens this file."));
      return;
    }
    case Kind::openLink:
      if (services_.workspace && !services_.workspace->open(QUrl(action_.value)))
        tell(QStringLiteral("No browser here opens this link."));
      return;
    case Kind::copyText:
      if (services_.clipboard) {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(action_.value);
        services_.clipboard->write(std::move(mime));
        chip_->setText(QStringLiteral("Copied"));
        updateGeometry();
        // The chip is the timer's context: if setEntry deletes it within the 1500 ms, the callback
        // is dropped and the captured pointer is never used.
        QTimer::singleShot(copiedFor, chip_, [chip = chip_, this] {
          chip->setText(QStringLiteral("Copy"));
          updateGeometry();
        });
      }
      return;
  }
}

void MacRecentActions::tell(const QString& problem) {
  problem_ = problem;
  chip_->setToolTip(problem);
  QToolTip::showText(chip_->mapToGlobal(QPoint(0, chip_->height())), problem, chip_);
}

QSize MacRecentActions::sizeHint() const { return chip_ ? chip_->sizeHint() : QSize(0, 0); }

}  // namespace velto
