#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "server/OneShot.hpp"
#include "server/Reply.hpp"

namespace velto {

// A received file in the hands of the save hook, as its transfer's cancel sees it. A cancel
// wins over a save under way: it stops the save and waits until the upload has settled the
// file (taken back what the hook placed, or reported the file saved when the save was past
// undoing) before it reports the transfer's end and answers. So no event of the file follows
// the end, and the peer hears that its cancel took only once the file is out of the way.
class PendingSave {
 public:
  // `reply` is the hook's, made before the hook is called, so that a cancel that comes before
  // the call still reaches the hook, which then gives up at once.
  explicit PendingSave(std::shared_ptr<ReplySignal> reply) : reply_(std::move(reply)) {}

  // Asks the hook to give up (a copy stops and removes what it wrote). A save whose answer is
  // in is past stopping: the upload takes its file back once it finds the transfer gone.
  void stop() { reply_->cancel(); }
  // The upload is done with the file, whichever way it went; called once.
  void settle() { settled_->fire(); }
  bool isSettled() const { return settled_->isFired(); }
  // Waits until the upload has settled the file; for one waiter, the transfer's cancel.
  asio::awaitable<void> settled() const;

 private:
  std::shared_ptr<ReplySignal> reply_;
  std::shared_ptr<OneShot> settled_ = std::make_shared<OneShot>();
};

}  // namespace velto
