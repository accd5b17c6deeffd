#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velto {

// A subscription to a Signal or an Observable, or to anything else that runs until its
// subscriber goes (a browse, a registration). Destroying it (or `disconnect`) unsubscribes;
// keep it as a member of the subscriber, so the subscription ends with it. (Not named
// Connection: the receiver has a class of that name, and one program links both.)
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Subscription(Subscription&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      disconnect();
      disconnect_ = std::exchange(other.disconnect_, nullptr);
    }
    return *this;
  }
  ~Subscription() { disconnect(); }

  void disconnect() {
    if (auto disconnect = std::exchange(disconnect_, nullptr)) disconnect();
  }

 private:
  std::function<void()> disconnect_;
};

// Tells subscribers that something happened, in the order they subscribed: how the core's
// models tell views (and each other) that their state changed.
//
//   Subscription subscription = model.changed.subscribe([this](const Value& value) { redraw(value); });
//
// A subscriber may unsubscribe itself or others, or subscribe new ones, while an emission runs:
// the emission calls only those subscribed when it began and still subscribed when their turn
// comes. Either side may be destroyed first.
//
// Concurrency: main executor only, subscribers included; subscribers run inside `emit`.
template <class... Args>
class Signal {
 public:
  using Subscriber = std::function<void(const Args&...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Subscription subscribe(Subscriber subscriber) const {
    auto entry = std::make_shared<Entry>(Entry{std::move(subscriber), true});
    entries_->push_back(entry);
    return Subscription([entries = std::weak_ptr<Entries>(entries_), weakEntry = std::weak_ptr<Entry>(entry)] {
      const auto entry = weakEntry.lock();
      if (!entry) return;
      entry->connected = false;
      if (const auto list = entries.lock()) std::erase(*list, entry);
    });
  }

  void emit(const Args&... args) const {
    const auto snapshot = *entries_;
    for (const auto& entry : snapshot)
      if (entry->connected) entry->subscriber(args...);
  }

 private:
  struct Entry {
    Subscriber subscriber;
    bool connected;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace velto
