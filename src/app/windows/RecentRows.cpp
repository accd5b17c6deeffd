/*
 * Keeps the rows of a layout in step with a list of entries. Each update reconciles keyed rows
 * first, then refreshes the content, actions and position of every row, kept or new.
 */
#include "app/windows/RecentRows.hpp"

#include <QVBoxLayout>

#include "ui/transfers/RecentLine.hpp"

namespace velto {

RecentRows::RecentRows(QVBoxLayout* layout, QWidget* owner, MacRecentActions::Services services)
    : layout_(layout), owner_(owner), services_(services) {}

void RecentRows::setEntries(const std::vector<RecentEntry>& entries, const QDateTime& now) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries a, b, c give "a|divider", "b|divider" and "c". Appending d turns the third key into
    // "c|divider", so that row is replaced.
    keys.push_back(entries[i].id + (i + 1 < entries.size() ? "|divider" : ""));
  }
  const std::vector<RecentLine*> lines = rows_.reconcile(keys, [&](const std::string& key) {
    const RecentEntry& entry = entries[std::size_t(std::find(keys.begin(), keys.end(), key) - keys.begin())];
    auto* actions = new MacRecentActions(entry, services_);
    return new RecentLine(RecentEntry::symbol(entry.kind), entry.title, {}, key.ends_with("|divider"), actions, owner_);
  });
  lines_.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RecentEntry& entry = entries[i];
    RecentLine* line = lines[i];
    // Kept rows need this too, as their age text depends on `now`.
    line->setContent(RecentEntry::symbol(entry.kind), entry.title,
                     RecentLine::meta(entry.received, entry.peerName, entry.date, now));
    static_cast<MacRecentActions*>(line->action())->setEntry(entry);
    // Taking the line out and inserting it at its index puts reordered rows right; the rows occupy
    // the layout from index 0.
    layout_->removeWidget(line);
    layout_->insertWidget(int(i), line);
    line->show();
    lines_.push_back(line);
  }
}

MacRecentActions* RecentRows::actions(std::size_t row) const {
  return row < lines_.size() ? static_cast<MacRecentActions*>(lines_[row]->action()) : nullptr;
}

}  // namespace velto
