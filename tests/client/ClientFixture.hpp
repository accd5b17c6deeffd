#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <variant>

#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "client/VeltoClient.hpp"
#include "kit/DeviceIdentity.hpp"

namespace velto::testing {

// What a client operation ended with: its value, or its error.
template <class T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::optional<VeltoClientError> error;
  bool done = false;

  bool failedWith(const VeltoClientError& expected) const { return error && *error == expected; }
};

// One operation started as a task on the test's main executor.
template <class T>
struct Running {
  Task task;
  std::shared_ptr<Outcome<T>> outcome;
};

// A client of this device (a fresh identity) on the test's own main executor, in a home of its
// own (fetched representations go to its cache folder).
class ClientFixture : public IsolatedHome {
 protected:
  template <class Make>
  auto start(Make make) {
    using T = typename decltype(make())::value_type;
    auto outcome = std::make_shared<Outcome<T>>();
    Task task = main.runtime.spawn([make, outcome]() -> asio::awaitable<void> {
      try {
        auto operation = make();
        if constexpr (std::is_void_v<T>) {
          co_await std::move(operation);
          outcome->value.emplace();
        } else {
          outcome->value = co_await std::move(operation);
        }
      } catch (const VeltoClientError& error) {
        outcome->error = error;
      }
      outcome->done = true;
    });
    return Running<T>{task, outcome};
  }

  template <class T>
  Outcome<T> finish(const Running<T>& running) {
    EXPECT_TRUE(main.runUntil([&] { return running.outcome->done; })) << "the operation did not end";
    return *running.outcome;
  }

  // Runs the operation that `make` returns to its end.
  template <class Make>
  auto run(Make make) {
    return finish(start(std::move(make)));
  }

  TestRuntime main;
  const DeviceIdentity identity = DeviceIdentity::generate(Date::now());
  VeltoClient client{main.runtime, LocalPeer{identity.id, "Test Laptop", DevicePlatform::macos}};
};

}  // namespace velto::testing
