#include "runtime/PendingWait.hpp"

#include <mutex>
#include <unordered_map>

namespace velto {

// The pending waits of one execution context. It owns them: clocks and promises refer to a wait
// only weakly.
struct PendingWait::Book {
  std::mutex lock;
  bool closed = false;
  std::unordered_map<const PendingWait*, std::shared_ptr<PendingWait>> waits;
};

class PendingWait::BookService final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit BookService(asio::execution_context& context)
      : asio::execution_context::service(context), book(std::make_shared<Book>()) {}

  const std::shared_ptr<Book> book;

 private:
  void shutdown() override {
    std::unordered_map<const PendingWait*, std::shared_ptr<PendingWait>> dropped;
    {
      std::lock_guard guard(book->lock);
      book->closed = true;
      dropped.swap(book->waits);
    }
    // Outside the lock: destroying a handler destroys its coroutine, whose locals may complete
    // other waits.
    dropped.clear();
  }
};

asio::execution_context::id PendingWait::BookService::id;

std::shared_ptr<PendingWait::Book> PendingWait::bookOf(asio::execution_context& context) {
  return asio::use_service<BookService>(context).book;
}

void PendingWait::enter(const std::shared_ptr<PendingWait>& wait) {
  std::lock_guard guard(wait->book_->lock);
  // A wait begun after its context shut down is never completed; it goes with its last owner.
  if (!wait->book_->closed) wait->book_->waits.emplace(wait.get(), wait);
}

bool PendingWait::complete(std::error_code error) {
  std::shared_ptr<PendingWait> self;
  Resume resume;
  {
    std::lock_guard guard(book_->lock);
    const auto found = book_->waits.find(this);
    if (found == book_->waits.end()) return false;
    self = std::move(found->second);
    book_->waits.erase(found);
    // Posted under the lock, so that the context cannot shut down between the check and the post.
    resume = std::move(resume_);
    resume(error);
  }
  return true;
}

void PendingWait::cancelled() {
  if (complete(asio::error::operation_aborted) && withdraw_) withdraw_();
}

}  // namespace velto
