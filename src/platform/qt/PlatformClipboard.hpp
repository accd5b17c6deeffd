#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/qt/Clipboard.hpp"
#include "platform/qt/WaylandWriteAnswer.hpp"

namespace velto {

class LazyClipboardMime;
class X11PendingPastes;

// The clipboard of the running Qt application (X11 through xcb; in-process under offscreen).
// The counter moves on QClipboard::dataChanged, which xcb emits for other programs' copies
// (XFixes) and synchronously inside our own setMimeData, so the count read right after a
// write is exactly the count of that write. While our last write still owns the clipboard the
// counter stands still.
class PlatformClipboard final : public QObject, public Clipboard {
  Q_OBJECT
 public:
  // Needs a QGuiApplication. At quit it settles lazy contents (settleLazyContents).
  explicit PlatformClipboard(QObject* parent = nullptr);
  ~PlatformClipboard() override;

  int changeCount() const override { return changeCount_; }
  const QMimeData* contents() const override;
  int write(std::unique_ptr<QMimeData> data) override;
  std::optional<int> ownWriteChangeCount() const override { return ownWrite_; }
  // On X11, where xcb hears of every owner's change through XFixes; Wayland's own clipboard
  // reports only while one of our windows has the focus.
  bool reportsChanges() const override;
  void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }
  // Under XWayland, a compositor that hands the clipboard to X11 programs only while one of
  // their windows has the focus answers a read of another program's copy with no types at all:
  // contents() then reports the refusal.
  void setRefusalHandler(std::function<void(const std::string& reason)> handler) override {
    refused_ = std::move(handler);
  }

  // Qt's Wayland clipboard (no XWayland) hears of copies only while one of our windows has the
  // focus.
  std::optional<std::string> watchLimit() const override;
  // On X11 known at the write: whether one of our windows then owned the clipboard. On Wayland
  // a write made while none of our windows has the focus is turned down (or ignored) by the
  // compositor without Qt hearing of it; one made with the focus is answered once the
  // compositor has said (WaylandWriteAnswer), taken once a later write of ours replaces it,
  // and at the latest WaylandWriteAnswer::answerLimit after the write, by what was said until
  // then (nothing: taken), since the compositor says nothing more once the focus has left.
  void whenWritten(int changeCount, std::function<void(bool took)> done) override;

  // When the clipboard still holds lazy contents that we wrote, replaces them with the parts
  // at hand (eager formats and promises already fetched). Qt hands the clipboard to a
  // clipboard manager when the application ends, which would otherwise ask for every
  // promised format and start every fetch.
  void settleLazyContents();

 private:
  // Whether some program owns the X11 clipboard (an emptied clipboard offers nothing either).
  bool clipboardHasOwner() const;
  // Whether the write just made took, as far as the platform tells at once.
  bool writeTook() const;
  // Qt's Wayland clipboard changed while our last write waits for the compositor's word.
  void heardOfWrite(bool ours);
  // Tells those who wait once the word on the write is in (or `replaced`: a later write of ours
  // took its place).
  void answerWaylandWrite(bool replaced = false);

  int changeCount_ = 0;
  std::optional<int> ownWrite_;
  bool writing_ = false;
  bool lastWriteTook_ = true;
  // Our last write on Wayland, while the compositor has not said whether it took.
  struct WaylandWrite {
    int changeCount = 0;
    WaylandWriteAnswer answer;
    std::vector<std::function<void(bool)>> waiting;
    bool batchCheck = false;
  };
  std::optional<WaylandWrite> waylandWrite_;
  // Runs while waylandWrite_ waits: answers it at its limit.
  QTimer answerLimit_;
  QPointer<QMimeData> written_;  // gone once the clipboard dropped it for newer contents
  QPointer<LazyClipboardMime> lazy_;
  std::function<void()> changed_;
  std::function<void(const std::string&)> refused_;
  bool underXWayland_ = false;
  // Other programs' pastes of promised formats, answered once fetched.
  std::unique_ptr<X11PendingPastes> pendingPastes_;
};

}  // namespace velto
