#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.hpp"

struct wl_display;
struct wl_event_source;
struct wl_resource;

namespace velto::testing {

// A Wayland compositor that offers a seat and the wlr data-control protocol and nothing else,
// on a socket of its own, run on a thread of its own. Its clipboard is what the test copies;
// a client that asks for a clipboard device hears of it the way the compositor is told to:
// at once, even when it is empty (as sway does), or only when something is on it (as KWin
// does).
class FakeCompositor {
 public:
  enum class EmptyClipboard { told, untold };
  // What becomes of a client's selection: it is the clipboard, and every device is told of it
  // (the client's own included); it is turned down (its source cancelled); it is ignored; it
  // is the clipboard, untold, and at once another program's copy replaces it (the client's
  // source cancelled, then every device told of the copy, as wlroots orders them); or the
  // compositor ends the client's clipboard device instead.
  enum class ClientSelection { taken, cancelled, ignored, replacedByAnother, endsDevice };
  // What replacedByAnother puts on the clipboard.
  static constexpr const char* anotherCopy = "another program's copy";

  // `slowness`: how long the compositor takes over each selection of a client, busy meanwhile.
  // A client's selection replaces the one before (its source is cancelled), as another
  // program's copy does.
  explicit FakeCompositor(EmptyClipboard empty, ClientSelection selections = ClientSelection::taken,
                          std::chrono::milliseconds slowness = {});
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  // The socket's full path, for WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }

  // Another program copies: the clipboard offers these types with these bytes, and every
  // clipboard device has been told of it when this returns.
  void copy(std::map<std::string, std::string> data);
  // Waits until a client has asked for a clipboard device and the compositor has handled that
  // request and those that came with it; false when `limit` passed first.
  bool waitForClipboardDevice(std::chrono::milliseconds limit);

 private:
  using Clipboard = std::shared_ptr<const std::map<std::string, std::string>>;

  void run();
  void post(std::function<void()> command);
  void tell(wl_resource* device);
  // Another program's copy, or a client's selection, replaces the clipboard.
  void replaceClipboard(Clipboard contents, wl_resource* source);

  TempFolder folder_;
  std::string socket_;
  const EmptyClipboard empty_;
  const ClientSelection selections_;
  const std::chrono::milliseconds slowness_;
  wl_display* display_ = nullptr;
  int wake_ = -1;
  wl_event_source* wakeSource_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;

  // The compositor's thread only.
  Clipboard clipboard_;
  // The client's source that is the clipboard, if one is.
  wl_resource* selectionSource_ = nullptr;
  std::vector<wl_resource*> devices_;
  bool sawDevice_ = false;

  std::mutex servedMutex_;
  std::condition_variable servedChanged_;
  bool servedDevice_ = false;

  std::thread thread_;

  friend struct FakeCompositorHandlers;
};

}  // namespace velto::testing
