#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QMimeData>
#include <QObject>
#include <QString>

#include "platform/qt/Clipboard.hpp"
#include "platform/wayland/DataControl.hpp"

namespace velto {

// The clipboard of a Wayland session through the compositor's data-control protocol, for a
// program whose windows are X11 ones under XWayland: KWin and wlroots compositors hand the
// Wayland clipboard to X11 programs only while one of their windows has the focus, while
// data-control tells of every copy and lets us set the clipboard whatever has the focus.
//
// DataControl runs the Wayland connection on a thread of its own. At each change by another
// program it reads, there, the types the clipboard sync uses, and only then is the change
// counted here, so contents() never waits. Other programs' pastes of ours are answered
// from the GUI thread without blocking it: a promised part still to come is fetched first, and
// the pasting program waits for it meanwhile.
//
// Concurrency: GUI thread only.
class WaylandClipboard final : public QObject, public Clipboard {
  Q_OBJECT
 public:
  // The most bytes read of a text, HTML, file list or link at each change: one past what the
  // sync takes, so that it can tell a copy too big from one that fits.
  static constexpr std::size_t maxTextRead = 1'048'577;
  // The most bytes of an image read at each change.
  static constexpr std::size_t maxImageRead = 64 * 1024 * 1024;

  struct Options {
    // Types whose presence means nothing of the copy is read (password managers' markers).
    std::set<QString> unread;
    // WAYLAND_DISPLAY when empty.
    std::string display;
  };

  // None when there is no Wayland display or its compositor offers no data-control (GNOME's
  // mutter).
  static std::unique_ptr<WaylandClipboard> connect(Options options = {});
  ~WaylandClipboard() override;

  // The data-control manager in use.
  std::string protocol() const { return control_->protocol(); }

  int changeCount() const override { return changeCount_; }
  const QMimeData* contents() const override;
  int write(std::unique_ptr<QMimeData> data) override;
  std::optional<int> ownWriteChangeCount() const override { return ownWrite_; }
  bool reportsChanges() const override { return true; }
  void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }
  void setRefusalHandler(std::function<void(const std::string& reason)> handler) override {
    refused_ = std::move(handler);
  }
  // Once the compositor has told us of our write as the clipboard's, turned it down or handled
  // it without a word (DataControl's `written`); at once, not taken, after the connection
  // ended. A write turned down is no longer held as ours.
  void whenWritten(int changeCount, std::function<void(bool took)> done) override;

  // What is read of a copy offering these types: the text (UTF-8 first), HTML, file lists,
  // link, and the first of PNG, JPEG, TIFF and HEIC.
  static std::vector<DataControl::Wanted> wanted(const std::vector<std::string>& offered,
                                                 const std::set<QString>& unread = {});
  // The types under which contents are offered to other programs: their formats, with the
  // names Wayland and X11 programs ask plain text by.
  static std::vector<std::string> offeredTypes(const QMimeData& mime);

 private:
  explicit WaylandClipboard(Options options);
  void changed(DataControl::Selection selection);
  void pasted(std::uint64_t request, const QString& type);
  void answer(std::uint64_t request);
  void refuse(const std::string& reason);
  void settled(std::uint64_t write, bool took);

  Options options_;
  int changeCount_ = 0;
  std::optional<int> ownWrite_;
  std::uint64_t writes_ = 0;  // setSelection calls made
  std::unique_ptr<QMimeData> theirs_;   // the last copy of another program, as read
  std::shared_ptr<QMimeData> written_;  // our last write
  // Our writes that the compositor has not yet answered, by number: each is answered, the last
  // at the latest when the connection ends.
  struct PendingWrite {
    int changeCount = 0;
    std::vector<std::function<void(bool)>> waiting;
  };
  std::map<std::uint64_t, PendingWrite> pending_;
  // The answer on our last write, once given.
  struct Answered {
    int changeCount = 0;
    bool took = true;
  };
  std::optional<Answered> lastAnswer_;
  // Pastes waiting for promised parts: the contents and format each asked for.
  struct Paste {
    std::shared_ptr<QMimeData> contents;
    QString format;
  };
  std::map<std::uint64_t, Paste> pastes_;
  std::function<void()> changed_;
  std::function<void(const std::string&)> refused_;
  // Cleared when this goes: the fetches' callbacks check it.
  std::shared_ptr<WaylandClipboard*> self_;
  // Last: its thread, which posts to this object, ends first.
  std::unique_ptr<DataControl> control_;
};

}  // namespace velto
