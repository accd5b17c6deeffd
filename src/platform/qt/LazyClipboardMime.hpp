#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QMap>
#include <QMimeData>
#include <QStringList>

#include "platform/qt/ClipboardPayload.hpp"

namespace velto {

// Clipboard contents whose large parts are fetched only when some program pastes them.
//
// On X11 Qt asks for a format on the GUI thread, synchronously, when another client requests
// it (TARGETS only lists formats and fetches nothing). Nothing here waits for a fetch: a
// format whose parts are not all at hand gives no data and starts their fetches on threads of
// their own; X11PendingPastes holds such a request back and has it answered once the fetch has
// ended. A part keeps its first successful result, so one fetch serves every later paste; a
// failure provides nothing and the next request fetches again.
class LazyClipboardMime final : public QMimeData {
  Q_OBJECT
 public:
  // One piece of data fetched on demand.
  class Part : public std::enable_shared_from_this<Part> {
   public:
    // Runs on a thread of its own; none means the fetch failed. It must never need the GUI
    // thread.
    using Fetch = std::function<std::optional<QByteArray>()>;
    explicit Part(Fetch fetch) : fetch_(std::move(fetch)) {}

    // The kept result, without fetching.
    std::optional<QByteArray> done() const;
    // Starts a fetch unless the result is kept or a fetch runs; `onEnd` is called on the
    // fetch's thread once it has ended (at once, here, when the result is kept).
    void fetchInBackground(std::function<void()> onEnd = {});
    // Whether the last fetch failed and none runs; true once, then the part fetches again.
    bool takeFailure();
    // Neither kept nor failed in its last fetch.
    bool pending() const;

   private:
    Fetch fetch_;
    mutable std::mutex mutex_;
    std::optional<QByteArray> done_;
    bool fetching_ = false;
    bool failed_ = false;
    std::vector<std::function<void()>> waiting_;
  };
  // Makes a format's data from the successful results of its parts, in order.
  using Combine = std::function<QByteArray(const std::vector<QByteArray>& results)>;

  // The eager formats come from the payload.
  explicit LazyClipboardMime(const ClipboardPayload& eager = {});

  // A format whose data is the part's result.
  void promise(const QString& format, std::shared_ptr<Part> part);
  // A format made from several parts, all fetched at its first request; the formats that share
  // parts share their results. With some parts failing, the format is made of the others;
  // with all failing it gives nothing.
  void promise(const QString& format, std::vector<std::shared_ptr<Part>> parts, Combine combine);
  // Files fetched on demand: each part's result is the local path (UTF-8) of a fetched file.
  // Offered as text/uri-list and x-special/gnome-copied-files, in place of eager ones.
  void promiseFiles(std::vector<std::shared_ptr<Part>> parts);

  // Whether some promised format still needs a fetch.
  bool hasPendingPromises() const;
  // Whether this promised format still needs a fetch.
  bool isPending(const QString& format) const;
  // Starts the fetches of the format's missing parts; `onEnd` is called (on some thread) once
  // each of them has ended, whether it succeeded or not.
  // Returns whether it waits for anything: a fetch that ended meanwhile leaves nothing to wait
  // for, and `onEnd` is then not called.
  bool fetch(const QString& format, std::function<void()> onEnd) const;
  // The eager formats and the promised formats whose parts are all fetched; nothing is fetched.
  std::unique_ptr<QMimeData> eagerCopy() const;

  QStringList formats() const override;
  bool hasFormat(const QString& format) const override;

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override;

 private:
  struct Promise {
    std::vector<std::shared_ptr<Part>> parts;
    Combine combine;
  };
  static std::optional<QByteArray> make(const Promise& promise, const std::vector<std::optional<QByteArray>>& results);

  QMap<QString, Promise> promises_;
};

}  // namespace velto
