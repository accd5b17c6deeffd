/*
 * Plays the compositor's side of the clipboard protocol on one thread that owns all libwayland
 * objects. The constructor announces the globals and starts the thread; requests then reach the
 * static handlers, which find their state through each resource's user data. The test's thread
 * never touches that state: it posts commands, and an eventfd wakes the loop to run them. A
 * changed clipboard goes through replaceClipboard first and tell second, so the old source is
 * cancelled before devices hear of the new contents.
 */
#include "FakeCompositor.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include <wayland-server.h>

#include "wlr-data-control-unstable-v1-server.h"

namespace velto::testing {

struct FakeCompositorHandlers {
  // Fits only resources whose user data is the compositor: seat, manager and device. A source
  // carries a Source and an offer a Clipboard, and the cast would not notice the mix-up.
  static FakeCompositor& of(wl_resource* resource) {
    return *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  }
  static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

  // --- wl_seat: nothing but its name is used ---
  static void ignoreNewID(wl_client*, wl_resource*, std::uint32_t) {}
  static constexpr struct wl_seat_interface seat{ignoreNewID, ignoreNewID, ignoreNewID, destroy};
  static void bindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &seat, data, nullptr);
  }

  // --- offers of the clipboard: each keeps the contents it was made for ---
  static void receive(wl_client*, wl_resource* offer, const char* type, std::int32_t fd) {
    // The user data points to a shared_ptr of the offer's own, so a later copy does not change
    // what an older offer delivers. An unknown type writes nothing, and the reader sees an
    // immediate end of data.
    const auto& data = **static_cast<FakeCompositor::Clipboard*>(wl_resource_get_user_data(offer));
    if (const auto found = data.find(type); found != data.end()) {
      // Small: the pipe takes it whole.
      [[maybe_unused]] const auto written = ::write(fd, found->second.data(), found->second.size());
    }
    ::close(fd);
  }
  static constexpr struct zwlr_data_control_offer_v1_interface offer{receive, destroy};
  static void dropOffer(wl_resource* resource) {
    delete static_cast<FakeCompositor::Clipboard*>(wl_resource_get_user_data(resource));
  }

  // --- the client's sources and devices: a source's types are offered as the clipboard's, with
  // no bytes behind them ---
  using Types = std::map<std::string, std::string>;
  struct Source {
    FakeCompositor* compositor;
    Types types;
  };
  static Source& sourceOf(wl_resource* source) { return *static_cast<Source*>(wl_resource_get_user_data(source)); }
  // Indexing alone creates the entry with empty bytes; a type offered twice stays one entry.
  static void offerType(wl_client*, wl_resource* source, const char* type) { sourceOf(source).types[type]; }
  static constexpr struct zwlr_data_control_source_v1_interface source{offerType, destroy};
  // Runs when the source's resource goes, by request or with its client. Forgetting it as the
  // selection keeps replaceClipboard from sending a cancel to a destroyed resource; the
  // clipboard's contents stay.
  static void dropSource(wl_resource* resource) {
    auto* data = &sourceOf(resource);
    if (data->compositor->selectionSource_ == resource) data->compositor->selectionSource_ = nullptr;
    delete data;
  }
  static void setSelection(wl_client*, wl_resource* device, wl_resource* source) {
    auto& compositor = of(device);
    if (!source) return;
    // Sleeps on the compositor's only thread, so later requests and posted commands wait too.
    std::this_thread::sleep_for(compositor.slowness_);
    // A copy of the types, since the client may destroy the source while the clipboard still
    // offers them.
    const auto ours = std::make_shared<const Types>(sourceOf(source).types);
    switch (compositor.selections_) {
      case FakeCompositor::ClientSelection::taken:
        compositor.replaceClipboard(ours, source);
        for (wl_resource* each : compositor.devices_) compositor.tell(each);
        break;
      // The clipboard and selectionSource_ stay as they were, and no device is told.
      case FakeCompositor::ClientSelection::cancelled: zwlr_data_control_source_v1_send_cancelled(source); break;
      case FakeCompositor::ClientSelection::ignored: break;
      case FakeCompositor::ClientSelection::replacedByAnother:
        compositor.replaceClipboard(ours, source);
        // The null source differs from the client's, so this second replacement sends the cancel;
        // the devices are told only afterwards, and only of the other copy.
        compositor.replaceClipboard(std::make_shared<const Types>(Types{{"text/plain;charset=utf-8", FakeCompositor::anotherCopy}}), nullptr);
        for (wl_resource* each : compositor.devices_) compositor.tell(each);
        break;
      case FakeCompositor::ClientSelection::endsDevice: zwlr_data_control_device_v1_send_finished(device); break;
    }
  }
  static void setPrimary(wl_client*, wl_resource*, wl_resource*) {}
  static constexpr struct zwlr_data_control_device_v1_interface device{setSelection, destroy, setPrimary};
  // Takes the device off the list so that no later tell reaches a destroyed resource.
  static void dropDevice(wl_resource* resource) {
    auto& devices = of(resource).devices_;
    devices.erase(std::remove(devices.begin(), devices.end(), resource), devices.end());
  }

  // --- the manager ---
  static void createSource(wl_client* client, wl_resource* manager, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_data_control_source_v1_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(resource, &source, new Source{&of(manager), {}}, dropSource);
  }
  static void getDevice(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
    auto& compositor = of(manager);
    // Only noted here; run passes it on to the waiting test once the whole dispatch is over.
    compositor.sawDevice_ = true;
    wl_resource* resource =
        wl_resource_create(client, &zwlr_data_control_device_v1_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(resource, &device, &compositor, dropDevice);
    compositor.devices_.push_back(resource);
    // An empty clipboard set to untold is passed over in silence; otherwise the new device hears
    // the current state at once.
    if (compositor.clipboard_ || compositor.empty_ == FakeCompositor::EmptyClipboard::told) compositor.tell(resource);
  }
  static constexpr struct zwlr_data_control_manager_v1_interface manager{createSource, getDevice, destroy};
  static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_data_control_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &manager, data, nullptr);
  }


  static int woken(int fd, std::uint32_t, void* data) {
    std::uint64_t count = 0;
    // One read resets the counter, however many posts added to it; without it the descriptor would
    // stay readable and the loop would spin.
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
    auto& compositor = *static_cast<FakeCompositor*>(data);
    std::vector<std::function<void()>> commands;
    {
      std::lock_guard lock(compositor.mutex_);
      // Taking the whole list under the lock lets the commands run without it, so post never waits
      // for a running command. Three posts before one wake are all run here, in order.
      commands.swap(compositor.commands_);
    }
    for (auto& command : commands) command();
    return 0;
  }
};

FakeCompositor::FakeCompositor(EmptyClipboard empty, ClientSelection selections, std::chrono::milliseconds slowness)
    : empty_(empty), selections_(selections), slowness_(slowness) {
  socket_ = (folder_.path() / "wayland-fake").string();
  display_ = wl_display_create();
  if (!display_ || wl_display_add_socket(display_, socket_.c_str()) != 0)
    throw std::runtime_error("cannot make a Wayland socket");
  wl_global_create(display_, &wl_seat_interface, 1, this, FakeCompositorHandlers::bindSeat);
  wl_global_create(display_, &zwlr_data_control_manager_v1_interface, 2, this, FakeCompositorHandlers::bindManager);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wakeSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), wake_, WL_EVENT_READABLE,
                                     FakeCompositorHandlers::woken, this);
  // Started last, because the loop uses the display, the globals and the wake descriptor right
  // away.
  thread_ = std::thread([this] { run(); });
}

FakeCompositor::~FakeCompositor() {
  // The loop may be blocked without a time limit; posting the flag also wakes it, which setting
  // the flag alone would not.
  post([this] { stopping_ = true; });
  thread_.join();
  // After the join this thread may touch the display. Destroying the clients runs the drop
  // handlers, which still need devices_ and selectionSource_.
  wl_display_destroy_clients(display_);
  wl_event_source_remove(wakeSource_);
  wl_display_destroy(display_);
  ::close(wake_);
}

void FakeCompositor::run() {
  wl_event_loop* loop = wl_display_get_event_loop(display_);
  while (!stopping_) {
    // Events sent by handlers and commands are only buffered; they must go out before the dispatch
    // below, which can block indefinitely.
    wl_display_flush_clients(display_);
    wl_event_loop_dispatch(loop, -1);
    // Whatever arrived with the request for the device has been handled by now.
    if (sawDevice_) {
      std::lock_guard lock(servedMutex_);
      servedDevice_ = true;
      servedChanged_.notify_all();
    }
  }
}

void FakeCompositor::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  // Written after the command is queued, so a wake-up always finds it in the list.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void FakeCompositor::copy(std::map<std::string, std::string> data) {
  // The command refers to this local promise, which is sound because the wait below outlasts it.
  // Called on the compositor's own thread, this would wait forever.
  std::promise<void> told;
  post([this, &told, data = std::move(data)] {
    replaceClipboard(std::make_shared<const std::map<std::string, std::string>>(data), nullptr);
    for (wl_resource* device : devices_) tell(device);
    told.set_value();
  });
  told.get_future().wait();
}

bool FakeCompositor::waitForClipboardDevice(std::chrono::milliseconds limit) {
  std::unique_lock lock(servedMutex_);
  return servedChanged_.wait_for(lock, limit, [this] { return servedDevice_; });
}

void FakeCompositor::replaceClipboard(Clipboard contents, wl_resource* source) {
  // Setting the same source again does not cancel it; a null source, meaning another program's
  // copy, cancels whichever client source was current.
  if (selectionSource_ && selectionSource_ != source) zwlr_data_control_source_v1_send_cancelled(selectionSource_);
  selectionSource_ = source;
  clipboard_ = std::move(contents);
}

void FakeCompositor::tell(wl_resource* device) {
  if (!clipboard_) return zwlr_data_control_device_v1_send_selection(device, nullptr);
  wl_resource* offer = wl_resource_create(wl_resource_get_client(device), &zwlr_data_control_offer_v1_interface,
                                          wl_resource_get_version(device), 0);
  // The offer owns this heap copy of the shared_ptr until dropOffer deletes it, even after
  // clipboard_ has moved on.
  wl_resource_set_implementation(offer, &FakeCompositorHandlers::offer, new Clipboard(clipboard_),
                                 FakeCompositorHandlers::dropOffer);
  // The protocol's order: introduce the offer, list its types, then name it as the selection, so
  // the client knows the types by then.
  zwlr_data_control_device_v1_send_data_offer(device, offer);
  for (const auto& [type, bytes] : *clipboard_) zwlr_data_control_offer_v1_send_offer(offer, type.c_str());
  zwlr_data_control_device_v1_send_selection(device, offer);
}

}  // namespace velto::testing
