#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMimeData;

namespace velto {

// The system clipboard as the clipboard sync sees it. X11 has no change count, so the
// implementation keeps one: it moves at every change of the contents, ours and other
// programs' alike, and never moves back. Changes are counted for the clipboard only, never
// for the primary selection.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual int changeCount() const = 0;
  // The current contents, or null when the clipboard is empty. Valid until the next change.
  virtual const QMimeData* contents() const = 0;
  // Replaces the contents and returns the change count right after the write, which is also
  // kept as ownWriteChangeCount: the watcher compares it to tell our own writes apart.
  virtual int write(std::unique_ptr<QMimeData> data) = 0;
  // The change count right after this program's last write; none before the first.
  virtual std::optional<int> ownWriteChangeCount() const = 0;

  // Whether the clipboard tells of every change, other programs' included, through the change
  // handler; one that does not has to be polled.
  virtual bool reportsChanges() const { return false; }
  // Called on the GUI thread after each change made by another program, once the count has
  // moved (never inside this program's own write). One handler at a time; empty removes it.
  virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }
  // Called on the GUI thread, with the reason, when the desktop keeps this program from
  // reading or writing the clipboard. One handler at a time; empty removes it.
  virtual void setRefusalHandler(std::function<void(const std::string& reason)> handler) { (void)handler; }
  // Why this clipboard cannot tell of other programs' copies whatever has the focus; none when
  // it can.
  virtual std::optional<std::string> watchLimit() const { return std::nullopt; }
  // Tells `done`, on the GUI thread, whether the write that returned `changeCount` took: whether
  // other programs paste it (a desktop may turn a write down, or ignore it, without a word to
  // Qt). Called before this returns where the answer is known at once, else once the desktop
  // has answered; a write older than the last one is not asked about again and counts as taken.
  virtual void whenWritten(int changeCount, std::function<void(bool took)> done) {
    (void)changeCount;
    done(true);
  }

  bool holdsOwnWrite() const { return ownWriteChangeCount() == changeCount(); }
};

}  // namespace velto
