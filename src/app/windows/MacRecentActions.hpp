#pragma once

#include <QWidget>

#include <optional>

#include "app/windows/RecentEntry.hpp"

class QMenu;

namespace velto {

class Clipboard;
class VeChip;
class Workspace;

// The one action at the end of a recent row: "Open" for a file or photo still on disk (with
// "Show in Folder" in the chip's context menu) and for a web link, "Copy" for a text, nothing
// otherwise. A recent item never changes, so the choice is made once per item: the file system
// is not asked again at every redraw of the list. Every click shows what came of it: "Copy"
// turns to "Copied" for a moment, and an "Open" that nothing could open (no program for the
// file, or the file deleted since) says so beside the chip.
class MacRecentActions : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    Workspace* workspace = nullptr;
    Clipboard* clipboard = nullptr;
  };

  enum class Kind { none, openFile, openLink, copyText };
  struct Action {
    Kind kind = Kind::none;
    QString value;  // the file's path, the link or the text
    bool operator==(const Action&) const = default;
  };
  // Reads the file system for files and photos.
  static Action actionFor(const RecentEntry& entry);

  MacRecentActions(const RecentEntry& entry, Services services, QWidget* parent = nullptr);

  void setEntry(const RecentEntry& entry);
  const Action& action() const { return action_; }
  // None while there is no action.
  VeChip* chip() const { return chip_; }
  // The chip's context menu: "Show in Folder" for a file, none otherwise.
  QMenu* makeContextMenu(QWidget* parent);

  QSize sizeHint() const override;

  // How long "Copied" shows before the chip reads "Copy" again.
  static constexpr int copiedFor = 1500;
  // The last click's outcome as told beside the chip; empty when it went as asked.
  const QString& problem() const { return problem_; }

 private:
  void run();
  void tell(const QString& problem);

  std::optional<std::string> entryID_;  // the item whose action this is

  Services services_;
  Action action_;
  VeChip* chip_ = nullptr;
  QString problem_;
};

}  // namespace velto
