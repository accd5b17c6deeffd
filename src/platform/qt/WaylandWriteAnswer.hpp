#pragma once

#include <chrono>
#include <optional>

namespace velto {

// The word on one write of ours to Qt's own Wayland clipboard, read from the clipboard changes
// that Qt reports after it. The compositor tells the focused program of each new selection,
// its own included: one told while our contents are still the clipboard's says that ours took.
// Our contents stop being the clipboard's when the compositor cancels them: it turned them
// down, unless a newer selection is told after the cancel among the events that came with it
// (a copy replaced ours). However late the cancel comes, it is judged so, unless the write's
// limit has passed first: the compositor tells only the focused program, so a write whose
// focus left before the compositor's word would otherwise hear nothing until the focus comes
// back (and one that ignores a write, as wlroots does with a stale serial, says nothing at
// all). At the limit, what the compositor has said decides; nothing said means taken.
//
//   WaylandWriteAnswer answer;
//   answer.changed(clipboard->ownsClipboard());   // at each change Qt reports
//   if (answer.waitsForBatch()) …                  // batchEnded() once Qt has handled the rest
//   answer.limitReached();                         // answerLimit after the write
//   if (const auto took = answer.took()) …
class WaylandWriteAnswer {
 public:
  // How long after the write its answer may wait for the compositor. A compositor tells the
  // focused program within one roundtrip; the rest is room for a loaded machine.
  static constexpr std::chrono::milliseconds answerLimit{2'000};

  // A change reported while the write waits for its word; `ours`: our contents are still the
  // clipboard's.
  void changed(bool ours);
  // The events that came with a cancel have all been handled.
  void batchEnded();
  // answerLimit has passed since the write: it is answered now, by what has been said.
  void limitReached();
  // A cancel waits for the rest of its events.
  bool waitsForBatch() const { return cancelled_ && !took_; }
  // Whether the write took, once the compositor has said or the limit has passed.
  std::optional<bool> took() const { return took_; }

 private:
  bool cancelled_ = false;
  bool newer_ = false;
  std::optional<bool> took_;
};

}  // namespace velto
