#pragma once

#include <functional>
#include <future>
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
// it (TARGETS only lists formats and fetches nothing). The fetch then runs on a worker thread
// while the GUI thread waits: the fetch must never need the GUI thread. A part keeps its first
// successful result, so one fetch serves every later paste; a failure provides nothing and the
// next request fetches again. Requesting programs have time-outs of their own (Qt gives up
// after 5 s), so a slow fetch can fail the first paste and serve the second from its result.
class LazyClipboardMime final : public QMimeData {
  Q_OBJECT
 public:
  // One piece of data fetched on demand.
  class Part {
   public:
    // Runs on a worker thread; none means the fetch failed.
    using Fetch = std::function<std::optional<QByteArray>()>;
    explicit Part(Fetch fetch) : fetch_(std::move(fetch)) {}

    // The kept result, without fetching.
    std::optional<QByteArray> done() const;
    // The kept result, else the result of a fetch on a worker thread (waited for).
    std::optional<QByteArray> get();
    // get() for several parts whose fetches run side by side; results in order.
    static std::vector<std::optional<QByteArray>> getAll(const std::vector<std::shared_ptr<Part>>& parts);

   private:
    std::future<std::optional<QByteArray>> startFetch() const;
    std::optional<QByteArray> keep(std::optional<QByteArray> result);

    Fetch fetch_;
    mutable std::mutex mutex_;
    std::optional<QByteArray> done_;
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
