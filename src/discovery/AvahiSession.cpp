/*
 * Runs an Avahi client on a thread of its own and keeps a list of operations in step with it.
 * start makes the poll, starts the thread and queues connect; post pushes a command and wakes the
 * thread through an eventfd, and woken runs the queue there. Client state changes arrive in
 * clientChanged and become a Link, which setLink passes to the operations. A failed client is
 * replaced through reconnect, while one that could not be made is tried again after a pause.
 */
#include "discovery/AvahiSession.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <asio/post.hpp>
#include <avahi-common/error.h>

namespace velto {

std::shared_ptr<AvahiSession> AvahiSession::start(Runtime runtime) {
  std::shared_ptr<AvahiSession> session(new AvahiSession(std::move(runtime)));
  // Only now can the thread take weak references to the session.
  if (avahi_threaded_poll_start(session->poll_) < 0) throw std::runtime_error("cannot start Avahi's thread");
  // Queued before the session is handed out, so a first connection attempt has already set link_
  // when the first operation is added.
  session->post([raw = session.get()] { raw->connect(); });
  return session;
}

AvahiSession::AvahiSession(Runtime runtime) : runtime_(std::move(runtime)) {
  poll_ = avahi_threaded_poll_new();
  wakeFD_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!poll_ || wakeFD_ < 0) {
    if (poll_) avahi_threaded_poll_free(poll_);
    if (wakeFD_ >= 0) ::close(wakeFD_);
    throw std::runtime_error("cannot make Avahi's poll");
  }
  const AvahiPoll* api = avahi_threaded_poll_get(poll_);
  wakeWatch_ = api->watch_new(api, wakeFD_, AVAHI_WATCH_IN, &AvahiSession::woken, this);
}

AvahiSession::~AvahiSession() {
  reconnectTask_.cancel();
  // Stopped first because callbacks and commands on that thread use what is freed below.
  // Operations are closed before the client is freed, since avahi_client_free takes the objects
  // made from it along.
  avahi_threaded_poll_stop(poll_);
  // The thread has ended: what it owned is this thread's now.
  for (const auto& operation : operations_) operation->close();
  operations_.clear();
  {
    std::lock_guard guard(queueLock_);
    queue_.clear();
  }
  if (client_) avahi_client_free(client_);
  const AvahiPoll* api = avahi_threaded_poll_get(poll_);
  if (wakeWatch_) api->watch_free(wakeWatch_);
  avahi_threaded_poll_free(poll_);
  ::close(wakeFD_);
}

void AvahiSession::post(std::function<void()> command) {
  {
    std::lock_guard guard(queueLock_);
    queue_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFD_, &one, sizeof one);
}

void AvahiSession::toMain(std::function<void()> function) const { asio::post(runtime_.executor(), std::move(function)); }

void AvahiSession::add(std::shared_ptr<Operation> operation) {
  // A resolution can finish in its own callback, outside setLink, and then stays listed until the
  // next add or link change.
  std::erase_if(operations_, [](const auto& each) { return each->finished(); });
  operations_.push_back(operation);
  operation->sync(link_);
}

void AvahiSession::remove(const std::shared_ptr<Operation>& operation) {
  operation->close();
  std::erase(operations_, operation);
}

void AvahiSession::woken(AvahiWatch*, int fd, AvahiWatchEvent, void* userdata) {
  auto& session = *static_cast<AvahiSession*>(userdata);
  std::uint64_t count = 0;
  // The read sets the counter back to zero and comes before the swap: a command pushed after the
  // swap has its own write and wakes the thread again. Three posts before one wake give a count of
  // 3 and one pass over three commands.
  [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
  std::deque<std::function<void()>> commands;
  {
    std::lock_guard guard(session.queueLock_);
    commands.swap(session.queue_);
  }
  for (auto& command : commands) command();
  if (session.reconnectDue_) session.reconnect();
}

void AvahiSession::connect() {
  if (client_) return;
  int error = AVAHI_OK;
  // The client reports its first state from inside avahi_client_new (see clientChanged).
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                         &AvahiSession::clientChanged, this, &error);
  if (!client) {
    client_ = nullptr;
    setLink(Link{nullptr, false, avahi_strerror(error)});
    scheduleReconnect();
    return;
  }
  client_ = client;
}

void AvahiSession::clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto& session = *static_cast<AvahiSession*>(userdata);
  session.client_ = client;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      session.setLink(Link{client, true, ""});
      break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
      // The daemon is (re)establishing its host name: browsing works, registrations wait.
      session.setLink(Link{client, false, ""});
      break;
    case AVAHI_CLIENT_CONNECTING:
      session.setLink(Link{nullptr, false, avahi_strerror(AVAHI_ERR_NO_DAEMON)});
      break;
    case AVAHI_CLIENT_FAILURE: {
      // Usually the daemon or the bus went away: said as a new client that waits for the daemon
      // says it, so that operations see one reason. The client is replaced outside its own
      // callback, once the thread is woken.
      const int error = avahi_client_errno(client);
      // link_ changes without a sync: operations follow in reconnect, and one added before that
      // already sees no client.
      session.link_ = Link{nullptr, false, avahi_strerror(error == AVAHI_ERR_DISCONNECTED ? AVAHI_ERR_NO_DAEMON : error)};
      session.reconnectDue_ = true;
      session.post([] {});
      break;
    }
  }
}

void AvahiSession::reconnect() {
  reconnectDue_ = false;
  // Operations let go of their Avahi objects while the old client still exists; freeing it first
  // would leave them with dangling pointers.
  setLink(link_);
  if (client_) avahi_client_free(client_);
  client_ = nullptr;
  connect();
}

void AvahiSession::setLink(Link link) {
  link_ = std::move(link);
  const auto operations = operations_;
  for (const auto& operation : operations) operation->sync(link_);
  std::erase_if(operations_, [](const auto& each) { return each->finished(); });
}

void AvahiSession::scheduleReconnect() {
  toMain([weak = weak_from_this()] {
    const auto session = weak.lock();
    if (!session) return;
    const auto runtime = session->runtime_;
    // The task holds the session weakly and has its own copy of the runtime, so the pause does not
    // keep the session alive.
    session->reconnectTask_ = runtime.spawn([weak, runtime]() -> asio::awaitable<void> {
      auto pause = runtime.sleep(reconnectDelay);
      co_await std::move(pause);
      if (const auto session = weak.lock()) session->post([raw = session.get()] { raw->connect(); });
    });
  });
}

}  // namespace velto
