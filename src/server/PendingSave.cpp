#include "server/PendingSave.hpp"

#include "server/AwaitReply.hpp"

namespace velto {

asio::awaitable<void> PendingSave::settled() const {
  // A cancel that is itself cancelled (the receiver stops) waits on: stopping cancels the upload
  // too, which then settles at once.
  co_await waitFor(settled_, nullptr);
}

}  // namespace velto
