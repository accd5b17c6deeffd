#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include "https/Channel.hpp"
#include "https/EventLoopGroup.hpp"
#include "https/HTTPParser.hpp"
#include "https/IdleWatchdog.hpp"
#include "https/Inbound.hpp"
#include "https/ListenerOptions.hpp"
#include "https/RouteOutcome.hpp"
#include "https/TLSStream.hpp"

namespace velto {

// Picks the answer for one request head; reads or leaves the request's body on `inbound`.
using Router = std::function<asio::awaitable<RouteOutcome>(RequestContext& context, Inbound& inbound)>;

// One accepted TLS connection: its handshake, the stream of request parts that a reader task
// parses from it, and the loop that answers its requests one at a time, in order.
//
// Everything of a connection runs on the event loop that its socket was accepted on.
class Connection final : public Channel, public Inbound, public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> tls, const ListenerOptions& options,
             EventLoopGroup::Lease loop);
  ~Connection() override;

  // Whether the TLS handshake has ended, well or not; any thread may ask.
  bool handshakeOver() const { return handshakeOver_.load(std::memory_order_acquire); }
  // When the peer last moved: sent bytes (in the handshake too) or was answered; any thread
  // may ask. The connection's acceptance before that.
  std::chrono::steady_clock::time_point activeAt() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(activeAt_.load(std::memory_order_relaxed)));
  }
  // Counts as moving now.
  void touch() { activeAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  // Whether it carries an upload or its save, or waits for the user's decision, now: then it is
  // not closed to make room for another that holds as much. Any thread may ask.
  bool isBusy() const { return (state_.load(std::memory_order_acquire) & ~closingBit) != 0; }
  // Whether it is closing: it has served its last request, or was claimed to close for others.
  // It holds its place until it has gone. Any thread may ask.
  bool isClosing() const override { return (state_.load(std::memory_order_acquire) & closingBit) != 0; }
  // Claims the connection to close, in one step against its turning busy: false, with nothing
  // changed, when it is busy (unless `evenBusy`); true when it is closing now, whether it was
  // already or not. A claimed connection turns busy no more; it answers the request it serves,
  // if any, and closes. Any thread may call it.
  bool claimToClose(bool evenBusy = false);

  // Shakes hands, answers requests until the connection ends, then closes it. Never throws;
  // cancelling it ends the connection at its next wait.
  asio::awaitable<void> run(Router router);

  asio::awaitable<InboundPart> next() override;
  void recycle(Bytes&& buffer) override;
  void whenClosed(std::function<void()> callback) override;
  std::string peerAddress() const override { return peerAddress_; }
  HostKey peerHost() const override { return peerHost_; }
  void limitBodyTime(std::chrono::steady_clock::time_point until) override { bodyDeadline_ = until; }
  void limitDrainTime() override;
  void limitReadAhead() override { readAheadLimited_ = true; }
  // Tells the callback set by `whenCounted` the first peer shown.
  void markAuthenticated(std::string_view peerID) override {
    if (authenticated_) return;
    authenticated_ = true;
    countAgainst(ShareHolder::device(peerID));
  }
  void countAgainst(const ShareHolder& holder) override {
    if (countedAgainst_) countedAgainst_(holder);
  }

  // Runs `callback` on the connection's loop when a request head is refused for its size (the
  // log tells of it); set it before `run`.
  void whenHeadRefused(std::function<void()> callback) { headRefused_ = std::move(callback); }
  // Runs `callback` on the connection's loop with each holder that a request on it counts
  // against (the peer it authenticated first, the offerer of an upload); set it before `run`.
  void whenCounted(std::function<void(const ShareHolder&)> callback) { countedAgainst_ = std::move(callback); }

  asio::any_io_executor executor() { return socket().get_executor(); }
  // Ends the connection from the outside, without waiting for what it still had to say: whatever
  // it does (a body's read included) stops at its next step. Call it on the connection's executor.
  void cancel() {
    stopRequested_ = true;
    stopSignal_.emit(asio::cancellation_type::terminal);
    watchdog_.interrupt();  // a write has a slot of its own
  }
  asio::cancellation_slot cancelSlot() { return stopSignal_.slot(); }

 protected:
  bool tryBusy() override;
  void unbusy() override { state_.fetch_sub(1, std::memory_order_acq_rel); }

 private:
  using Clock = std::chrono::steady_clock;

  asio::ip::tcp::socket& socket() { return stream_.socket(); }
  asio::awaitable<void> serve(Router& router);
  asio::awaitable<void> readLoop();
  // Writes one whole response; with `withBody` false only its head (an answer to HEAD).
  asio::awaitable<std::error_code> write(const HTTPResponse& response, bool keepAlive, bool withBody);
  asio::awaitable<std::error_code> send(const std::vector<asio::const_buffer>& buffers);
  asio::awaitable<std::error_code> sendPiece(const std::vector<asio::const_buffer>& piece);
  asio::awaitable<std::error_code> sendContinue();
  asio::awaitable<void> stopReader();
  asio::awaitable<void> close();
  asio::awaitable<void> linger();
  Clock::duration idle() const;
  // Whether the reader must stop for the request loop to catch up, and may go on.
  bool full() const;
  bool hasRoom() const;
  // Body bytes that may wait untaken before the reader stops: 1 when none may.
  std::size_t readAheadBytes() const;
  // Whether the reader has the head of a request with a body that the handler has not asked
  // for yet: an answer may come first, and then the body is never read.
  bool bodyUnasked() const { return readerInRequest_ && bodyAskedFor_ < headsRead_; }
  Bytes spareBody();
  // The stream's end for a connection stopped from the outside: what was read ahead goes.
  InboundPart stopped();
  // Watches for the peer's going while the current request is handled, without reading the
  // socket: the reader may have stopped, with the next request or its body unread.
  void watchForClose();
  void stopWatchingForClose();
  void markClosed();
  void notify(asio::steady_timer& timer) { timer.cancel(); }

  EventLoopGroup::Lease loop_;
  std::shared_ptr<asio::ssl::context> tls_;
  TLSStream stream_;
  ListenerOptions options_;
  HTTPParser parser_;

  // Parts parsed and not yet taken, with the body bytes they hold, and the state the stream
  // ends in once they are taken.
  std::deque<InboundPart> parts_;
  std::size_t queuedBodyBytes_ = 0;
  std::optional<InboundPart> terminal_;
  bool inRequest_ = false;
  // Heads the reader has parsed and the loop has taken, the count of taken heads when the loop
  // last asked for more of its request, and whether the reader is inside a request.
  std::uint64_t headsRead_ = 0;
  std::uint64_t headsTaken_ = 0;
  std::uint64_t bodyAskedFor_ = 0;
  bool readerInRequest_ = false;
  // The request that the loop handles waits for "100 Continue" before it sends its body.
  bool continuePending_ = false;
  // The loop waits for the next request's head: the parser may let it in.
  bool wantsHead_ = false;
  std::optional<Clock::time_point> headDeadline_;
  // When the current request's body must have ended, if its handler said so.
  std::optional<Clock::time_point> bodyDeadline_;
  // The handler collects the current body whole: no part of it waits beyond the one taken next.
  bool readAheadLimited_ = false;
  std::string peerAddress_;
  HostKey peerHost_;
  std::function<void()> headRefused_;
  std::function<void(const ShareHolder&)> countedAgainst_;

  // Timers used as condition variables between the reader and the request loop.
  asio::steady_timer partsReady_;
  asio::steady_timer roomReady_;
  asio::steady_timer readerFinished_;
  // Ends a wait in next() or a write once its deadline has passed.
  IdleWatchdog watchdog_;
  asio::cancellation_signal readerStop_;
  // Stops the watch for the peer's going while one runs; a watch that ends late, after the
  // next has begun, is told apart by its own signal.
  std::shared_ptr<asio::cancellation_signal> closeWatch_;
  asio::cancellation_signal stopSignal_;
  bool stopRequested_ = false;
  bool readerRunning_ = false;
  bool stopping_ = false;
  bool handshakeDone_ = false;
  bool peerClosed_ = false;  // the peer's close alert arrived
  bool broken_ = false;      // the socket failed or timed out: no close alert is sent

  std::atomic<bool> handshakeOver_{false};
  std::atomic<Clock::rep> activeAt_{Clock::now().time_since_epoch().count()};
  // How many marks of `Channel::Busy` the connection holds, and whether it is closing, in one
  // word: turning busy and being claimed to close are each one step that only one side wins.
  static constexpr std::uint32_t closingBit = 1U << 31;
  std::atomic<std::uint32_t> state_{0};
  bool authenticated_ = false;

  std::mutex closeLock_;
  bool closed_ = false;
  std::vector<std::function<void()>> closeCallbacks_;
};

}  // namespace velto
