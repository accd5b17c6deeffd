#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "https/HostKey.hpp"

namespace velto {

// The connection that carries a request, as far as a request handler needs to see it.
class Channel {
 public:
  virtual ~Channel() = default;
  // Runs `callback` once when the connection has closed: at once when it has closed already.
  // Registrations are never withdrawn; the callback may run on any thread.
  virtual void whenClosed(std::function<void()> callback) = 0;
  // The network address the connection comes from ("192.168.1.20", "fe80::1"); empty when
  // unknown. Unlike the id a request claims, a peer cannot name another's.
  virtual std::string peerAddress() const { return {}; }
  // The host of that address, by which the receiver counts what one sender may hold.
  virtual HostKey peerHost() const { return HostKey::of(peerAddress()); }

  // A request on the connection authenticated it as the peer `peerID`: from then on the
  // connection counts against that peer's share of the listener's connections, whatever address
  // it comes from, and no longer against its address's. The first peer shown keeps it.
  virtual void markAuthenticated(std::string_view peerID) { (void)peerID; }
  // The connection is never closed to make room for others while it carries an upload or its
  // save, or waits for the user's decision: the mark holds while the returned value lives.
  class Busy {
   public:
    explicit Busy(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
      if (channel_) channel_->busy(+1);
    }
    ~Busy() {
      if (channel_) channel_->busy(-1);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    std::shared_ptr<Channel> channel_;
  };

 protected:
  virtual void busy(int change) { (void)change; }
};

}  // namespace velto
