#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include "runtime/Runtime.hpp"

namespace velto {

// One connection to the Avahi daemon, with the thread that runs it: Avahi's threaded poll runs
// the client, so every Avahi call is made on that thread and a slow or absent daemon never holds
// up the main executor. Work reaches the thread through `post`; what it learns goes back with
// `toMain`.
//
// The client is made with AVAHI_CLIENT_NO_FAIL: when the daemon is not on the bus it waits for
// it, and when the daemon goes away the session makes a new client that waits again. When there
// is no system bus at all, making a client fails: the session tries again every few seconds, on
// the runtime's clock. Operations (a browse, a registration, a resolution) follow the client
// through `sync`.
//
// Concurrency: `start`, `post` and the destructor on the main executor; everything else on the
// session's thread.
class AvahiSession : public std::enable_shared_from_this<AvahiSession> {
 public:
  static constexpr auto reconnectDelay = std::chrono::seconds(5);

  // What an operation can use now.
  struct Link {
    AvahiClient* client = nullptr;  // null while no daemon answers
    bool running = false;           // the daemon's host name is established: services may register
    std::string reason;             // why there is no client
  };

  // Something that uses the client; from `add` until `remove` it is synced after each change of
  // the client, and drops its Avahi objects when the client goes.
  class Operation {
   public:
    virtual ~Operation() = default;
    virtual void sync(const Link& link) = 0;
    // Frees its Avahi objects: the operation has ended.
    virtual void close() = 0;
    // Ended by itself (a resolution that answered): the session forgets it.
    virtual bool finished() const { return false; }
  };

  // Starts the thread and connects.
  static std::shared_ptr<AvahiSession> start(Runtime runtime);
  // Stops the thread; operations still added are closed and the client freed.
  ~AvahiSession();
  AvahiSession(const AvahiSession&) = delete;
  AvahiSession& operator=(const AvahiSession&) = delete;

  // Runs `command` on the session's thread, in order. Any thread.
  void post(std::function<void()> command);
  // Hands `function` to the main executor.
  void toMain(std::function<void()> function) const;

  void add(std::shared_ptr<Operation> operation);
  void remove(const std::shared_ptr<Operation>& operation);

 private:
  explicit AvahiSession(Runtime runtime);

  static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata);
  static void woken(AvahiWatch* watch, int fd, AvahiWatchEvent event, void* userdata);
  void connect();
  void reconnect();
  void setLink(Link link);
  void scheduleReconnect();

  const Runtime runtime_;
  AvahiThreadedPoll* poll_ = nullptr;
  int wakeFD_ = -1;
  AvahiWatch* wakeWatch_ = nullptr;

  std::mutex queueLock_;
  std::deque<std::function<void()>> queue_;

  // The session's thread only (and the destructor once the thread has stopped).
  AvahiClient* client_ = nullptr;
  Link link_;
  bool reconnectDue_ = false;
  std::vector<std::shared_ptr<Operation>> operations_;

  // Main executor only.
  Task reconnectTask_;
};

}  // namespace velto
