#include "core/OutgoingPairing.hpp"

#include "kit/Date.hpp"
#include "kit/DeviceName.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {

std::string_view OutgoingPairing::Phase::caseName() const {
  switch (kind) {
    case Kind::connecting: return "connecting";
    case Kind::confirm: return "confirm";
    case Kind::waitingForPeer: return "waitingForPeer";
    case Kind::done: return "done";
    case Kind::failed: return "failed";
  }
  return "connecting";
}

std::shared_ptr<OutgoingPairing> OutgoingPairing::make(NearbyDevice peer, VeltoCore& core) {
  return std::shared_ptr<OutgoingPairing>(new OutgoingPairing(std::move(peer), core));
}

OutgoingPairing::OutgoingPairing(NearbyDevice peer, VeltoCore& core)
    : core_(core),
      id_(VeltoCrypto::randomUUID()),
      peer_(std::move(peer)),
      replacesKnownDevice_(core.knownStore()->device(peer_.id).has_value()),
      myToken_(VeltoCrypto::randomToken()),
      receiveWithoutAsking_(core.settings().get().knownPolicy == KnownPolicy::autoAccept) {}

void OutgoingPairing::start() {
  if (task_ || rejected_) return;
  // Weakly until it runs: a pairing dropped before then sends nothing.
  task_ = core_.runtime().spawn([weak = weak_from_this()] { return run(weak); });
}

asio::awaitable<void> OutgoingPairing::run(std::weak_ptr<OutgoingPairing> weak) {
  // From here the task keeps the pairing alive until its last request has ended.
  const auto self = weak.lock();
  if (!self) co_return;
  auto pairing = self->pair();
  co_await std::move(pairing);
}

asio::awaitable<void> OutgoingPairing::pair() {
  std::exception_ptr failure;
  try {
    const auto starter = core_.makeClient();
    VeltoClient::PairingSession session;
    const VeltoCore::Request startThere = [this, &starter, &session](HostPort at) -> asio::awaitable<void> {
      auto starting = starter.pairStart(at, peer_.id, core_.identity());
      session = co_await std::move(starting);
      address_ = at;
    };
    auto reaching = core_.reach(peer_.id, startThere);
    co_await std::move(reaching);
    code_.set(session.code);
    if (phase_.get().kind == Phase::Kind::connecting) phase_.set(Phase::confirm());
    // At once: the peer shows its code while this request waits for its user.
    auto confirmer = core_.makeClient();
    auto confirming = confirmer.pairConfirm(*address_, peer_.id, core_.identity(), session, myToken_);
    response_ = co_await std::move(confirming);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A rejected attempt keeps the phase that reject() gave it.
    if (!rejected_ && phase_.get().kind != Phase::Kind::done)
      phase_.set(Phase::failed(failureText(failure, peer_.name)));
    co_return;
  }
  // The answer came although this user had rejected the codes: the peer has stored this
  // device, so it is told to forget it again.
  if (rejected_) {
    unpairPeer();
    co_return;
  }
  finishIfReady();
}

void OutgoingPairing::confirm() {
  if (rejected_) return;
  userConfirmed_ = true;
  const auto kind = phase_.get().kind;
  if (!response_ && kind != Phase::Kind::done && kind != Phase::Kind::failed) phase_.set(Phase::waitingForPeer());
  finishIfReady();
}

void OutgoingPairing::reject() {
  if (phase_.get().kind == Phase::Kind::done) return;
  rejected_ = true;
  // The handle stays, so the attempt never starts again.
  task_.cancel();
  if (response_ && address_) unpairPeer();
  phase_.set(Phase::failed(std::string(rejectedText)));
}

void OutgoingPairing::finishIfReady() {
  if (!userConfirmed_ || !response_ || rejected_ || added_) return;
  const auto answeredName = DeviceName::fromPeer(response_->name);
  KnownDevice device(peer_.id, answeredName.empty() ? peer_.name : answeredName,
                     devicePlatformFromRaw(response_->platform).value_or(peer_.platform), myToken_,
                     response_->token,
                     receiveWithoutAsking_.get() ? KnownPolicy::autoAccept : KnownPolicy::ask, false, Date::now());
  if (address_) {
    device.lastHost = address_->host;
    device.lastPort = address_->port;
  }
  // Replaces a record of the same id whole: a new pairing starts with a new local name,
  // block and clipboard choice.
  core_.addDevice(device);
  added_ = std::move(device);
  phase_.set(Phase::done());
}

void OutgoingPairing::unpairPeer() {
  core_.runtime().spawn([client = core_.makeClient(), address = *address_, peerID = peer_.id,
                         token = response_->token]() -> asio::awaitable<void> {
    try {
      auto unpairing = client.unpair(address, peerID, token);
      co_await std::move(unpairing);
    } catch (const VeltoClientError&) {
      // Nobody waits for it: the pairing is refused on this side either way.
    }
  });
}

std::string OutgoingPairing::failureText(std::exception_ptr error, const std::string& peerName) {
  try {
    std::rethrow_exception(error);
  } catch (const VeltoClientError& clientError) {
    switch (clientError.kind()) {
      case VeltoClientError::pinMismatch: return "Security check failed. Nothing was shared.";
      case VeltoClientError::declined: return peerName + " didn't add this device.";
      case VeltoClientError::timedOut: return "No answer from " + peerName + ".";
      default: break;
    }
  } catch (...) {
  }
  return "Couldn't reach " + peerName + ".";
}

}  // namespace velto
