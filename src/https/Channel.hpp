#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "https/FairShares.hpp"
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
  // it comes from, and no longer against its address's. The first peer shown keeps it. When the
  // peer's share is full of connections that are busy, this one answers its request and closes:
  // it cannot turn busy (`Busy` fails).
  virtual void markAuthenticated(std::string_view peerID) { (void)peerID; }
  // The request on the connection belongs to `holder` (an upload to whoever offered its
  // transfer), wherever it comes from: the connection counts against that holder's share from
  // now on, as after `markAuthenticated`.
  virtual void countAgainst(const ShareHolder& holder) { (void)holder; }
  // Whether the connection is closing: claimed to close for others, it answers the request it
  // serves and goes, and takes on no long work.
  virtual bool isClosing() const { return false; }
  // The connection is never closed to make room for others while it carries an upload or its
  // save, or waits for the user's decision: the mark holds while the returned value lives.
  // Turning busy and being closed for others are one step each, and only one of them wins: a
  // connection that is closing already does not turn busy, and its work must not start.
  class Busy {
   public:
    explicit Busy(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
      if (channel_ && !channel_->tryBusy()) {
        channel_.reset();
        refused_ = true;
      }
    }
    ~Busy() {
      if (channel_) channel_->unbusy();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    // False when the connection was closing already.
    explicit operator bool() const { return !refused_; }

   private:
    std::shared_ptr<Channel> channel_;
    bool refused_ = false;
  };

 protected:
  virtual bool tryBusy() { return true; }
  virtual void unbusy() {}
};

}  // namespace velto
