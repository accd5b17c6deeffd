#include "platform/wayland/DataControl.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>
#include <wayland-client.h>

#include "ext-data-control-v1-client.h"
#include "platform/Logging.hpp"
#include "wlr-data-control-unstable-v1-client.h"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

spdlog::logger& log() { return Logging::category("clipboard"); }

// The two protocols have one shape: the same requests and events in the same order, so one
// set of opcodes and listeners serves both.
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY == EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION == EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY == EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_SOURCE_V1_OFFER == EXT_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY == EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE == EXT_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(ZWLR_DATA_CONTROL_OFFER_V1_DESTROY == EXT_DATA_CONTROL_OFFER_V1_DESTROY);

struct Protocol {
  const wl_interface* manager;
  const wl_interface* device;
  const wl_interface* source;
  const wl_interface* offer;
  std::uint32_t version;  // the highest we speak
};
const Protocol extProtocol{&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
                           &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface, 1};
// Version 1 is enough: the primary selection is not synced.
const Protocol wlrProtocol{&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
                           &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface, 1};

struct Globals {
  std::optional<std::uint32_t> ext, wlr, seat;
};

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
  auto& globals = *static_cast<Globals*>(data);
  if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) globals.ext = name;
  if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) globals.wlr = name;
  // The first seat: desktops have one.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat) globals.seat = name;
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// Whether two offers hold the same types, in whatever order.
bool sameTypes(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

void closeFD(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

class DataControl::Connection {
 public:
  Connection(wl_display* display, const Protocol& protocol, std::string name, wl_proxy* manager, wl_proxy* seat,
             Options options, Events events)
      : display_(display),
        protocol_(protocol),
        name_(std::move(name)),
        manager_(manager),
        seat_(seat),
        options_(std::move(options)),
        events_(std::move(events)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    device_ = wl_proxy_marshal_flags(manager_, ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE, protocol_.device,
                                     wl_proxy_get_version(manager_), 0, nullptr, seat_);
    listen(device_, &deviceListener);
    // What the compositor tells before this roundtrip ends is what the clipboard held before we
    // looked. Not every compositor tells of an empty clipboard (KWin does not): the first
    // selection must not be taken for the initial one, or the user's first copy is lost.
    initialRoundtrip_ = wl_display_sync(display_);
    wl_callback_add_listener(initialRoundtrip_, &initialRoundtripListener, this);
    // Sent before connect returns, not whenever the thread first runs: a copy made after that
    // (by a program that connected later) is a change, never what the clipboard held before.
    wl_display_flush(display_);
    thread_ = std::thread([this] {
      run();
      serveEnded();
    });
  }

  ~Connection() {
    stopping_ = true;
    wake();
    thread_.join();
    abandonReading();
    for (auto& [id, send] : sends_) closeFD(send.fd);
    if (initialRoundtrip_) wl_callback_destroy(initialRoundtrip_);
    for (auto& [offer, types] : offers_) destroy(offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
    if (source_) drop(*source_);
    destroy(device_, ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
    destroy(manager_, ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
    wl_proxy_destroy(seat_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    closeFD(wake_);
  }

  const std::string& name() const { return name_; }

  // Runs `command` on the connection's thread.
  void post(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    wake();
  }

  void setSelection(std::vector<std::string> types) {
    ++writes_;
    // Nobody hears of it any more: it does not reach the clipboard.
    if (ended_) {
      if (events_.written) events_.written(writes_, false);
      return;
    }
    // The old source goes only after the new one has replaced it: destroyed first, it would
    // leave the clipboard empty for a moment, and every program would hear of that.
    // A copy still being read is one that ours replaces.
    abandonReading();
    auto old = std::move(source_);
    // Replaced before the compositor said a word on it: it is no longer asked about.
    if (old) settle(*old, true);
    if (types.empty()) {
      wl_proxy_marshal_flags(device_, ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, version(), 0, nullptr);
      if (events_.written) events_.written(writes_, true);
    } else {
      auto source = std::make_unique<Source>();
      source->proxy = wl_proxy_marshal_flags(manager_, ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
                                             protocol_.source, version(), 0, nullptr);
      listen(source->proxy, &sourceListener);
      for (const auto& type : types)
        wl_proxy_marshal_flags(source->proxy, ZWLR_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, version(), 0, type.c_str());
      source->types = std::move(types);
      source->write = writes_;
      wl_proxy_marshal_flags(device_, ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, version(), 0, source->proxy);
      // The compositor answers requests in order: once this comes back, whatever it had to say
      // of our selection has been said, however long it took.
      source->handling = wl_display_sync(display_);
      wl_callback_add_listener(source->handling, &handledListener, this);
      source_ = std::move(source);
    }
    if (old) drop(*old);
  }

  void answer(std::uint64_t request, std::optional<std::string> data) {
    const auto send = sends_.find(request);
    if (send == sends_.end()) return;
    if (!data) {
      closeFD(send->second.fd);
      sends_.erase(send);
      return;
    }
    send->second.bytes = std::move(*data);
    send->second.answered = true;
  }

 private:
  struct Source {
    wl_proxy* proxy = nullptr;  // null once the compositor cancelled it
    std::vector<std::string> types;
    std::uint64_t write = 0;  // which setSelection call made it
    // The roundtrip after our setSelection, until it is back: the compositor has not yet
    // handled our selection.
    wl_callback* handling = nullptr;
    bool echoed = false;     // the compositor told us of it as the clipboard's
    bool cancelled = false;  // cancelled before the compositor had handled it
    // A selection told after that cancel: another copy replaced ours.
    bool replaced = false;
    bool settled = false;  // `written` was said of it
  };
  struct Read {
    std::string type;
    std::size_t limit = 0;
    int fd = -1;
    std::string bytes;
    bool failed = false;
  };
  struct Reading {
    wl_proxy* offer = nullptr;
    std::vector<std::string> types;
    std::vector<Read> reads;
    Clock::time_point deadline;
    bool initial = false;
  };
  struct Send {
    int fd = -1;
    std::string bytes;
    std::size_t written = 0;
    bool answered = false;
    Clock::time_point deadline;
  };
  // What one poll(2) entry stands for.
  struct Watch {
    enum Kind { display, wake, read, send } kind;
    std::uint64_t key = 0;
  };

  std::uint32_t version() const { return wl_proxy_get_version(manager_); }
  void listen(wl_proxy* proxy, const void* listener) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), this);
  }
  static void destroy(wl_proxy* proxy, std::uint32_t opcode) {
    wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

  void run() {
    // Named for the benchmarks and debuggers that look for it.
    pthread_setname_np(pthread_self(), "data-control");
    // A program that stops reading our paste must not end this one.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_ && !ended_) {
      runCommands();
      while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return end("the connection to the compositor failed");
      }
      bool flushPending = false;
      if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
          wl_display_cancel_read(display_);
          return end("the connection to the compositor failed");
        }
        flushPending = true;
      }
      std::vector<pollfd> fds;
      std::vector<Watch> watches;
      fds.push_back({wl_display_get_fd(display_), static_cast<short>(POLLIN | (flushPending ? POLLOUT : 0)), 0});
      watches.push_back({Watch::display});
      fds.push_back({wake_, POLLIN, 0});
      watches.push_back({Watch::wake});
      std::optional<Clock::time_point> deadline;
      if (reading_) {
        deadline = reading_->deadline;
        for (std::size_t index = 0; index < reading_->reads.size(); ++index) {
          if (reading_->reads[index].fd < 0) continue;
          fds.push_back({reading_->reads[index].fd, POLLIN, 0});
          watches.push_back({Watch::read, index});
        }
      }
      for (const auto& [id, send] : sends_) {
        deadline = deadline ? std::min(*deadline, send.deadline) : send.deadline;
        if (!send.answered) continue;
        fds.push_back({send.fd, POLLOUT, 0});
        watches.push_back({Watch::send, id});
      }
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        wl_display_cancel_read(display_);
        return end(std::string("poll failed: ") + std::strerror(errno));
      }
      if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display_) < 0) return end("the connection to the compositor ended");
      } else {
        wl_display_cancel_read(display_);
      }
      for (std::size_t index = 1; index < fds.size(); ++index) {
        if (!fds[index].revents) continue;
        switch (watches[index].kind) {
          case Watch::wake: {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
            break;
          }
          case Watch::read: readSome(reading_->reads[watches[index].key]); break;
          case Watch::send: writeSome(watches[index].key); break;
          case Watch::display: break;
        }
      }
      expire();
      if (reading_) finishReadingWhenDone();
      if (wl_display_dispatch_pending(display_) < 0) return end("the compositor closed the connection");
    }
  }

  // After the connection ended: the calls still made are answered, until we stop.
  void serveEnded() {
    while (!stopping_) {
      runCommands();
      pollfd woken{wake_, POLLIN, 0};
      if (::poll(&woken, 1, -1) < 0 && errno != EINTR) return;
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
    }
  }

  void runCommands() {
    std::vector<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
  }

  void end(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    // Not answered by now, it never will be: it did not take.
    if (source_) settle(*source_, false);
    if (const int error = wl_display_get_error(display_)) {
      log().warn("data-control connection ended: {} ({})", reason, std::strerror(error));
    } else {
      log().info("data-control connection ended: {}", reason);
    }
    if (events_.ended) events_.ended(reason);
  }

  // --- the clipboard of other programs ---------------------------------------------------

  void offered(wl_proxy* offer) {
    offers_[offer];
    listen(offer, &offerListener);
  }

  void selection(wl_proxy* offer) {
    abandonReading();
    const bool initial = initialRoundtrip_ != nullptr;
    if (!offer) {
      // Empty: the program that held it went away, or cleared it.
      if (source_ && source_->cancelled) source_->replaced = true;
      if (events_.selection) events_.selection(Selection{{}, {}, initial, writes_});
      return;
    }
    auto types = std::move(offers_[offer]);
    offers_.erase(offer);
    if (source_ && !source_->cancelled) {
      // Ours, as the compositor tells every client of the clipboard: nothing to read.
      const bool ours = !source_->echoed && sameTypes(types, source_->types);
      if (ours) {
        source_->echoed = true;
        settle(*source_, true);
      }
      // Told before the compositor has handled ours (and not cancelled it): a selection it had
      // before, an earlier write of ours among them; ours replaced it.
      if (ours || source_->handling) {
        destroy(offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
        return;
      }
    }
    if (source_ && source_->cancelled) source_->replaced = true;
    Reading reading{offer, std::move(types), {}, Clock::now() + options_.readTimeout, initial};
    for (auto& wanted : options_.wanted ? options_.wanted(reading.types) : std::vector<Wanted>{}) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log().warn("no pipe to read the clipboard's {}: {}", wanted.type, std::strerror(errno));
        continue;
      }
      wl_proxy_marshal_flags(offer, ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr, version(), 0, wanted.type.c_str(), ends[1]);
      ::close(ends[1]);
      reading.reads.push_back(Read{std::move(wanted.type), wanted.limit, ends[0], {}, false});
    }
    reading_ = std::move(reading);
    finishReadingWhenDone();
  }

  void readSome(Read& read) {
    char buffer[65536];
    for (;;) {
      const auto got = ::read(read.fd, buffer, sizeof buffer);
      if (got > 0) {
        const auto room = read.limit - read.bytes.size();
        read.bytes.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) > room) {
          log().info("the clipboard's {} is over {} bytes: read that far", read.type, read.limit);
          return closeFD(read.fd);
        }
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (got < 0) {
        log().info("reading the clipboard's {} failed: {}", read.type, std::strerror(errno));
        read.failed = true;
      }
      return closeFD(read.fd);
    }
  }

  void finishReadingWhenDone() {
    if (!reading_) return;
    for (const auto& read : reading_->reads)
      if (read.fd >= 0) return;
    Selection selection{std::move(reading_->types), {}, reading_->initial, writes_};
    for (auto& read : reading_->reads)
      if (!read.failed) selection.data.emplace(std::move(read.type), std::move(read.bytes));
    destroy(reading_->offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
    reading_.reset();
    if (events_.selection) events_.selection(std::move(selection));
  }

  void abandonReading() {
    if (!reading_) return;
    for (auto& read : reading_->reads) closeFD(read.fd);
    destroy(reading_->offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
    reading_.reset();
  }

  void expire() {
    const auto now = Clock::now();
    if (reading_ && now >= reading_->deadline) {
      for (auto& read : reading_->reads) {
        if (read.fd < 0) continue;
        log().info("the clipboard's {} was not handed over within {} ms", read.type, options_.readTimeout.count());
        read.failed = true;
        closeFD(read.fd);
      }
    }
    for (auto send = sends_.begin(); send != sends_.end();) {
      if (now < send->second.deadline) {
        ++send;
        continue;
      }
      log().info("a paste of ours was not taken within {} ms", options_.writeTimeout.count());
      closeFD(send->second.fd);
      send = sends_.erase(send);
    }
  }

  // --- our clipboard, pasted by other programs --------------------------------------------

  void sendRequested(wl_proxy* source, const char* type, int fd) {
    if (!source_ || source_->proxy != source || sends_.size() >= maxPendingSends) {
      if (source_ && source_->proxy == source) log().info("{} pastes waiting: one more refused", maxPendingSends);
      ::close(fd);
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto id = ++lastSend_;
    sends_.emplace(id, Send{fd, {}, 0, false, Clock::now() + options_.writeTimeout});
    if (events_.send) events_.send(id, type);
  }

  void writeSome(std::uint64_t id) {
    auto& send = sends_.at(id);
    while (send.written < send.bytes.size()) {
      const auto wrote = ::write(send.fd, send.bytes.data() + send.written, send.bytes.size() - send.written);
      if (wrote > 0) {
        send.written += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (wrote < 0 && errno == EPIPE) {
        // The pasting program went away; its signal, blocked here, is taken back.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        ::sigtimedwait(&pipe, nullptr, &none);
      }
      break;
    }
    closeFD(send.fd);
    sends_.erase(id);
  }

  void cancelled(wl_proxy* source) {
    if (!source_ || source_->proxy != source) return;
    destroy(source_->proxy, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
    source_->proxy = nullptr;
    // Answered already: told back to us, or handled without a word against it. Whatever
    // cancels it now replaced it.
    if (source_->settled) {
      drop(*source_);
      source_.reset();
      return;
    }
    // Turned down, or replaced by a copy the compositor tells of next: the roundtrip says.
    source_->cancelled = true;
  }

  // The compositor has handled our selection: it took unless the compositor cancelled it with
  // nothing told in its place since.
  void handled(wl_callback* callback) {
    wl_callback_destroy(callback);
    if (!source_ || source_->handling != callback) return;
    source_->handling = nullptr;
    if (!source_->cancelled) return settle(*source_, true);
    const bool took = source_->replaced;
    if (!took && events_.refused) events_.refused("the compositor cancelled Velto's clipboard");
    settle(*source_, took);
    source_.reset();
  }

  void settle(Source& source, bool took) {
    if (std::exchange(source.settled, true)) return;
    if (events_.written) events_.written(source.write, took);
  }

  static void drop(Source& source) {
    if (source.handling) wl_callback_destroy(source.handling);
    if (source.proxy) destroy(source.proxy, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
  }

  // --- listeners --------------------------------------------------------------------------

  static Connection& self(void* data) { return *static_cast<Connection*>(data); }
  static const zwlr_data_control_device_v1_listener deviceListener;
  static const zwlr_data_control_offer_v1_listener offerListener;
  static const zwlr_data_control_source_v1_listener sourceListener;
  static const wl_callback_listener initialRoundtripListener;
  static const wl_callback_listener handledListener;

  wl_display* display_;
  Protocol protocol_;
  std::string name_;
  wl_proxy* manager_;
  wl_proxy* seat_;
  wl_proxy* device_ = nullptr;
  Options options_;
  Events events_;
  int wake_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;
  std::thread thread_;

  // The connection's thread only.
  bool ended_ = false;
  // Until the compositor has answered it, a selection is the clipboard as it was when we came.
  wl_callback* initialRoundtrip_ = nullptr;
  std::uint64_t writes_ = 0;
  std::map<wl_proxy*, std::vector<std::string>> offers_;  // announced, not yet the clipboard
  std::optional<Reading> reading_;
  std::unique_ptr<Source> source_;
  std::map<std::uint64_t, Send> sends_;
  std::uint64_t lastSend_ = 0;
};

// Both protocols' objects take these: their events are the same.
const zwlr_data_control_device_v1_listener DataControl::Connection::deviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
      self(data).offered(reinterpret_cast<wl_proxy*>(offer));
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
      self(data).selection(reinterpret_cast<wl_proxy*>(offer));
    },
    [](void* data, zwlr_data_control_device_v1*) { self(data).end("the compositor ended Velto's clipboard access"); },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
      // The primary selection is not synced.
      if (!offer) return;
      auto& connection = self(data);
      connection.offers_.erase(reinterpret_cast<wl_proxy*>(offer));
      destroy(reinterpret_cast<wl_proxy*>(offer), ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
    }};
const zwlr_data_control_offer_v1_listener DataControl::Connection::offerListener{
    [](void* data, zwlr_data_control_offer_v1* offer, const char* type) {
      auto& types = self(data).offers_[reinterpret_cast<wl_proxy*>(offer)];
      // A program offering without end cannot make us hold without end.
      if (types.size() < 256) types.emplace_back(type);
    }};
const zwlr_data_control_source_v1_listener DataControl::Connection::sourceListener{
    [](void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
      self(data).sendRequested(reinterpret_cast<wl_proxy*>(source), type, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) { self(data).cancelled(reinterpret_cast<wl_proxy*>(source)); }};

const wl_callback_listener DataControl::Connection::initialRoundtripListener{
    [](void* data, wl_callback* callback, std::uint32_t) {
      wl_callback_destroy(callback);
      self(data).initialRoundtrip_ = nullptr;
    }};

const wl_callback_listener DataControl::Connection::handledListener{
    [](void* data, wl_callback* callback, std::uint32_t) { self(data).handled(callback); }};

std::unique_ptr<DataControl> DataControl::connect(Options options, Events events, const char* display) {
  wl_display* connection = wl_display_connect(display);
  if (!connection) return nullptr;
  Globals globals;
  wl_registry* registry = wl_display_get_registry(connection);
  wl_registry_add_listener(registry, &registryListener, &globals);
  const bool listed = wl_display_roundtrip(connection) >= 0;
  const Protocol* protocol = globals.ext ? &extProtocol : globals.wlr ? &wlrProtocol : nullptr;
  if (!listed || !protocol || !globals.seat) {
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return nullptr;
  }
  auto* manager = static_cast<wl_proxy*>(
      wl_registry_bind(registry, globals.ext ? *globals.ext : *globals.wlr, protocol->manager, protocol->version));
  auto* seat = static_cast<wl_proxy*>(wl_registry_bind(registry, *globals.seat, &wl_seat_interface, 1));
  // Bound globals stay; the registry would otherwise call into this frame later.
  wl_registry_destroy(registry);
  return std::unique_ptr<DataControl>(new DataControl(std::make_unique<Connection>(
      connection, *protocol, protocol->manager->name, manager, seat, std::move(options), std::move(events))));
}

DataControl::DataControl(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

DataControl::~DataControl() = default;

const std::string& DataControl::protocol() const { return connection_->name(); }

void DataControl::setSelection(std::vector<std::string> types) {
  connection_->post([connection = connection_.get(), types = std::move(types)]() mutable {
    connection->setSelection(std::move(types));
  });
}

void DataControl::answer(std::uint64_t request, std::optional<std::string> data) {
  connection_->post([connection = connection_.get(), request, data = std::move(data)]() mutable {
    connection->answer(request, std::move(data));
  });
}

}  // namespace velto
