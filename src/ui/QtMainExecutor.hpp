#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>

class QObject;

namespace velto {

// The application's main executor: every function handed to it runs on the thread of the Qt
// event loop that serves `loop` (the GUI thread for the application object), one at a time and
// in the order posted, never inline. The core runs on it unchanged: its tasks, sleeps, hooks
// and blocking work resume on the GUI thread, so models and widgets share one thread.
//
//   QtMainExecutor main;  // before everything that runs on it, so that it is destroyed last
//   SystemClock clock;
//   BlockingPool pool;
//   Runtime runtime(main.executor(), clock, pool);
//
// Destroying it drops the functions that have not run yet (and with them the waits of tasks
// still suspended); functions posted afterwards, from any thread, are dropped too.
//
// Concurrency: any thread may post to the executor; construct and destroy it on the loop's thread.
class QtMainExecutor {
 public:
  // `loop`: an object whose thread runs the functions; by default the application object.
  explicit QtMainExecutor(QObject* loop = nullptr);
  ~QtMainExecutor();
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  const asio::any_io_executor& executor() const { return executor_; }

 private:
  struct Target;

  asio::execution_context context_;
  std::shared_ptr<Target> target_;
  asio::any_io_executor executor_;
};

}  // namespace velto
