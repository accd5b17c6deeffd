#include "https/PeerCloseWatch.hpp"

#include <sys/epoll.h>

#include <cerrno>

#include <asio/posix/stream_descriptor.hpp>

#include "https/UseTuple.hpp"
#include "platform/FileDescriptor.hpp"

namespace velto {

asio::awaitable<bool> PeerCloseWatch::wait(asio::ip::tcp::socket& socket) {
  // An epoll set of the socket's own that reports only the end of the connection: the
  // peer's FIN (EPOLLRDHUP), a reset or a failure (EPOLLHUP and EPOLLERR, always reported).
  // Arriving bytes do not wake it. The set itself is readable while it has an event, and the
  // event loop waits on that. An end that came before the watch began is reported at once.
  FileDescriptor set(::epoll_create1(EPOLL_CLOEXEC));
  if (!set.isOpen()) co_return false;
  epoll_event interest{};
  interest.events = EPOLLRDHUP;
  if (::epoll_ctl(set.get(), EPOLL_CTL_ADD, socket.native_handle(), &interest) != 0) co_return false;
  // The loop registers the set edge-triggered; an edge that comes before the wait below is
  // queued is still seen, since the loop's one thread collects it only once this coroutine
  // has suspended in that wait.
  asio::posix::stream_descriptor ready(socket.get_executor());
  std::error_code error;
  ready.assign(set.get(), error);
  if (error) co_return false;
  set.release();
  while (true) {
    auto [waitError] = co_await ready.async_wait(asio::posix::descriptor_base::wait_read, useTuple);
    if (waitError) co_return false;
    epoll_event event{};
    int count = 0;
    do {
      count = ::epoll_wait(ready.native_handle(), &event, 1, 0);
    } while (count < 0 && errno == EINTR);
    if (count > 0) co_return true;
  }
}

}  // namespace velto
