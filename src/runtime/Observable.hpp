#pragma once

#include <utility>

#include "runtime/Signal.hpp"

namespace velto {

enum class Notify {
  ifChanged,  // only a value that differs from the stored one tells the subscribers
  always,     // every write tells them
};

// A stored value that tells its subscribers when it changes: the observable fields of the core's
// models (the browser's devices, the hub's settings, a pairing's phase), which views subscribe
// to. Setting a value equal to the stored one (operator==: lists and maps element by element)
// stores it and tells nobody; a different value tells every subscriber, with the new value.
//
//   Observable<std::vector<NearbyDevice>> devices;
//   devices.set(found);                                  // tells only when the list differs
//   states.update([&](auto& map) { map[id] = state; }, Notify::always);
//
// Concurrency: main executor only, subscribers included; they run inside `set`.
template <class T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}

  const T& get() const { return value_; }

  // Returns whether the subscribers were told.
  bool set(T value, Notify notify = Notify::ifChanged) {
    if (notify == Notify::ifChanged && value == value_) {
      value_ = std::move(value);
      return false;
    }
    value_ = std::move(value);
    changed_.emit(value_);
    return true;
  }

  // Sets a changed copy of the value.
  template <class Change>
  bool update(Change&& change, Notify notify = Notify::ifChanged) {
    T copy = value_;
    std::forward<Change>(change)(copy);
    return set(std::move(copy), notify);
  }

  // Subscribing changes nothing a reader sees: owners may hand out a const reference so that
  // only they set the value.
  [[nodiscard]] Subscription subscribe(typename Signal<T>::Subscriber subscriber) const {
    return changed_.subscribe(std::move(subscriber));
  }

 private:
  T value_{};
  Signal<T> changed_;
};

}  // namespace velto
