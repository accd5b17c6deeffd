#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "core/QueuedSend.hpp"
#include "runtime/Signal.hpp"

class QVBoxLayout;

namespace velto {

class DropShelfController;
class VeGroup;

// The drop shelf's sends that wait for their device: "Waiting to send", one row per send with
// its title, the device it is for and a button that drops it. While nothing waits it is hidden
// and takes no space (the popover places it between its devices and its recent items).
class DropShelfWaitingGroup : public QWidget {
  Q_OBJECT
 public:
  explicit DropShelfWaitingGroup(DropShelfController& shelf, QWidget* parent = nullptr);
  // The same over plain values: the sends to list and what cancelling one does.
  DropShelfWaitingGroup(std::vector<QueuedSend> waiting, std::function<void(const QueuedSend&)> cancel,
                        QWidget* parent = nullptr);
  ~DropShelfWaitingGroup() override;

  void setWaiting(std::vector<QueuedSend> waiting);
  const std::vector<QueuedSend>& waiting() const { return waiting_; }
  // None while nothing waits.
  VeGroup* group() const { return group_; }

  static QString cancelLabel(const QueuedSend& send);

 private:
  void rebuild();

  std::function<void(const QueuedSend&)> cancel_;
  std::vector<QueuedSend> waiting_;
  QVBoxLayout* layout_;
  VeGroup* group_ = nullptr;
  Subscription subscription_;
};

}  // namespace velto
