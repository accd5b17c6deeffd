#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QObject>
#include <QThread>

namespace velto::testing {

// A thread with an event loop of its own for fakes that must answer while the test's thread
// waits: Qt itself makes some D-Bus calls that block (the tray icon asks the
// StatusNotifierWatcher synchronously), and a fake served by the blocked thread could not
// answer them. Objects made here are created, served and destroyed on that thread.
class ObjectThread {
 public:
  ObjectThread() {
    context_.moveToThread(&thread_);
    thread_.start();
  }
  ~ObjectThread() {
    for (auto it = deleters_.rbegin(); it != deleters_.rend(); ++it) run(*it);
    thread_.quit();
    thread_.wait();
  }
  ObjectThread(const ObjectThread&) = delete;
  ObjectThread& operator=(const ObjectThread&) = delete;

  template <typename T, typename... Arguments>
  T* make(Arguments&&... arguments) {
    T* made = nullptr;
    run([&] { made = new T(std::forward<Arguments>(arguments)...); });
    deleters_.push_back([made] { delete made; });
    return made;
  }

  // Runs the function on the thread and waits for it (reading a fake's state safely).
  void run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }

 private:
  QThread thread_;
  QObject context_;
  std::vector<std::function<void()>> deleters_;
};

}  // namespace velto::testing
