#include "ui/QtMainExecutor.hpp"

#include <functional>
#include <mutex>
#include <stdexcept>

#include <QCoreApplication>
#include <QObject>

#include "runtime/PostingExecutor.hpp"

namespace velto {

// Where posted functions go. The receiver is a QObject of our own in the loop's thread: Qt
// delivers the queued calls made on one receiver in the order they were posted, and deleting
// it discards those not yet delivered. The lock keeps it from being deleted while another
// thread posts to it.
struct QtMainExecutor::Target {
  std::mutex lock;
  QObject* receiver = nullptr;

  void post(std::function<void()> function) {
    std::lock_guard guard(lock);
    if (receiver == nullptr) return;
    QMetaObject::invokeMethod(receiver, std::move(function), Qt::QueuedConnection);
  }
};

QtMainExecutor::QtMainExecutor(QObject* loop)
    : target_(std::make_shared<Target>()),
      executor_([this] {
        auto target = target_;
        const auto post = std::make_shared<const PostingExecutor::Post>(
            [target](std::function<void()> function) { target->post(std::move(function)); });
        return asio::any_io_executor(PostingExecutor(context_, post));
      }()) {
  QObject* owner = loop != nullptr ? loop : QCoreApplication::instance();
  if (owner == nullptr) throw std::logic_error("QtMainExecutor needs a Qt application or an object of its loop");
  auto* receiver = new QObject();
  receiver->moveToThread(owner->thread());
  target_->receiver = receiver;
}

QtMainExecutor::~QtMainExecutor() {
  QObject* receiver = nullptr;
  {
    std::lock_guard guard(target_->lock);
    receiver = target_->receiver;
    target_->receiver = nullptr;
  }
  // The functions still queued are destroyed with the receiver, before the context whose
  // services they may use.
  delete receiver;
}

}  // namespace velto
