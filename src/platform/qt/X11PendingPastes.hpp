#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QString>

namespace velto {

class LazyClipboardMime;

// Answers other programs' requests for our clipboard's promised formats once their data has
// arrived, so that the GUI thread never waits for a fetch. X11 lets the owner of a selection
// answer a request later: a request for a format still being fetched is held back (Qt never
// sees it) and its fetch started; when the fetch ends, the request is sent to our own window
// again, and Qt answers it from the data now at hand, or refuses it when the fetch failed.
// The requesting program waits meanwhile as it waits for any slow owner (most give up after a
// few seconds; the fetch has a deadline of its own).
//
// Does nothing unless Qt runs on xcb. Concurrency: GUI thread only.
class X11PendingPastes final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Installs itself on the application; `contents` tells the lazy contents that we own now.
  explicit X11PendingPastes(std::function<LazyClipboardMime*()> contents, QObject* parent = nullptr);
  ~X11PendingPastes() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QString atomName(std::uint32_t atom);
  void resend(const QByteArray& request);

  std::function<LazyClipboardMime*()> contents_;
  void* connection_ = nullptr;  // xcb_connection_t
  std::uint32_t clipboardAtom_ = 0;
  std::map<std::uint32_t, QString> atomNames_;
  // Held back requests are answered even when this goes: the fetch's callbacks hold this weakly.
  std::shared_ptr<X11PendingPastes*> self_;
};

}  // namespace velto
