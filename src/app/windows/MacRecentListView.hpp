#pragma once

#include <QScrollArea>
#include <QSize>

#include <memory>
#include <vector>

#include "app/windows/MacRecentActions.hpp"
#include "app/windows/RecentEntry.hpp"

namespace velto {

class RecentRows;
class VeGroup;

// The Recent window's content: every recent item, newest first, in one untitled group with the
// same rows and actions as the popover. No text stands in for an empty list.
class MacRecentListView : public QScrollArea {
  Q_OBJECT
 public:
  explicit MacRecentListView(MacRecentActions::Services services, QWidget* parent = nullptr);
  ~MacRecentListView() override;

  void setEntries(const std::vector<RecentEntry>& entries, const QDateTime& now);
  const RecentRows& rows() const { return *rows_; }
  VeGroup* group() const { return group_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VeGroup* group_;
  std::unique_ptr<RecentRows> rows_;
};

// The "Recent" window: made once, 460 by 480, resizable, centred the first time it shows;
// closing it only hides it, so it comes back where and as large as the user left it.
class RecentWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize windowSize{460, 480};

  explicit RecentWindow(MacRecentActions::Services services, QWidget* parent = nullptr);

  MacRecentListView* list() const { return list_; }
  // Shows it (centred on the screen the first time), raised and active.
  void present();

 private:
  MacRecentListView* list_;
  bool placed_ = false;
};

}  // namespace velto
