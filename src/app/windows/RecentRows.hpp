#pragma once

#include <QDateTime>

#include <string>
#include <vector>

#include "app/windows/MacRecentActions.hpp"
#include "app/windows/RecentEntry.hpp"
#include "ui/design/KeyedChildren.hpp"

class QVBoxLayout;

namespace velto {

class RecentLine;

// The rows of a recent list, keyed by item: each a RecentLine with its MacRecentActions, a
// divider under every row but the last. Shared by the popover's "Recent" group and the Recent
// window.
class RecentRows {
 public:
  RecentRows(QVBoxLayout* layout, QWidget* owner, MacRecentActions::Services services);

  // Shows `entries` in order; rows of entries that stay keep their widgets.
  void setEntries(const std::vector<RecentEntry>& entries, const QDateTime& now);
  const std::vector<RecentLine*>& lines() const { return lines_; }
  MacRecentActions* actions(std::size_t row) const;

 private:
  QVBoxLayout* layout_;
  QWidget* owner_;
  MacRecentActions::Services services_;
  // The divider is drawn by the line itself, so a row that gains or loses it is made again.
  KeyedChildren<std::string, RecentLine> rows_;
  std::vector<RecentLine*> lines_;
};

}  // namespace velto
