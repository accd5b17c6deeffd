#include "core/SendController.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include "discovery/EndpointResolver.hpp"

namespace velto {
namespace {

bool isCancelled(const VeltoClientError& error) { return error == VeltoClientError(VeltoClientError::cancelled); }

}  // namespace

SendController::SendController(VeltoCore& core) : core_(core), self_(std::make_shared<SendController*>(this)) {}

SendController::~SendController() = default;

SendState SendController::state(const std::string& deviceID) const {
  const auto& states = states_.get();
  const auto found = states.find(deviceID);
  return found == states.end() ? SendState::idle() : found->second;
}

bool SendController::anyActive() const {
  const auto& states = states_.get();
  return std::any_of(states.begin(), states.end(), [](const auto& entry) { return entry.second.isBusy(); });
}

bool SendController::anyFailed() const {
  const auto& states = states_.get();
  return std::any_of(states.begin(), states.end(),
                     [](const auto& entry) { return entry.second.kind == SendState::Kind::failed; });
}

void SendController::setState(const std::string& deviceID, SendState state) {
  states_.update([&](auto& states) { states[deviceID] = std::move(state); }, Notify::always);
}

void SendController::send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
                          OnFinish onFinish) {
  if (state(deviceID).isBusy()) return;
  setState(deviceID, SendState::connecting());
  const auto generation = ++lastGeneration_;
  // An earlier send still ending is replaced without being cancelled; its generation is no
  // longer the current one, so its last steps leave this send alone.
  auto body = [weak = std::weak_ptr(self_), &core = core_, items = std::move(items), deviceID, name = std::move(name),
               onFinish = std::move(onFinish), generation]() {
    return run(weak, core, items, deviceID, name, onFinish, generation);
  };
  tasks_[deviceID] = Running{generation, core_.runtime().spawn(std::move(body))};
}

void SendController::cancel(const std::string& deviceID) {
  if (const auto found = tasks_.find(deviceID); found != tasks_.end()) {
    found->second.task.cancel();
    tasks_.erase(found);
  }
  setState(deviceID, SendState::idle());
}

std::vector<Task> SendController::cancelAll() {
  std::vector<Task> cancelled;
  for (const auto& [id, running] : tasks_) cancelled.push_back(running.task);
  // Cancelling writes the states: the devices are taken first.
  std::vector<std::string> sentTo;
  for (const auto& [id, state] : states_.get()) sentTo.push_back(id);
  for (const auto& id : sentTo) cancel(id);
  return cancelled;
}

SendController* SendController::current(const std::weak_ptr<SendController*>& weak, const std::string& deviceID,
                                        std::uint64_t generation) {
  const auto self = weak.lock();
  if (!self) return nullptr;
  const auto found = (*self)->tasks_.find(deviceID);
  if (found == (*self)->tasks_.end() || found->second.generation != generation) return nullptr;
  return *self;
}

asio::awaitable<void> SendController::run(std::weak_ptr<SendController*> weak, VeltoCore& core,
                                          std::vector<OutgoingItem> items, std::string deviceID, std::string name,
                                          OnFinish onFinish, std::uint64_t generation) {
  const Runtime runtime = core.runtime();
  std::optional<VeltoClientError> failure;
  try {
    // The record as it is now gives the token and the name for the messages.
    const auto record = core.knownDevice(deviceID);
    const bool iPhone = record && record->platform == DevicePlatform::ios;
    // An iPhone answers only while Velto is open on it, and then the browser lists it (a browse
    // that has just started is given the time to hear of it).
    if (iPhone) {
      auto finding = core.browser().find(deviceID, VeltoCore::lookUpTimeout);
      if (!co_await std::move(finding)) throw VeltoClientError::makeTransport("Open Velto on " + record->displayName());
    }
    std::optional<std::string> token;
    if (record && !record->peerToken.empty()) token = record->peerToken;
    const VeltoClient::EventCallback onEvent = [weak, deviceID, generation](const SendEvent& event) {
      if (auto* self = current(weak, deviceID, generation)) self->apply(event, deviceID);
    };
    const auto client = core.makeClient();
    const VeltoCore::Request sendThere = [&client, &items, &deviceID, &token, &onEvent](HostPort at) {
      return client.send(items, std::move(at), deviceID, token, onEvent);
    };
    const auto notReachable = [&] {
      return VeltoClientError::makeTransport(iPhone ? "Open Velto on " + record->displayName() : "Not reachable");
    };
    try {
      auto sending = core.reach(deviceID, sendThere);
      co_await std::move(sending);
    } catch (const ResolveError&) {
      throw notReachable();
    } catch (const VeltoClientError& error) {
      // Nothing answered at any place: an iPhone answers only while Velto is open on it.
      if (iPhone && error.isUnreachable() && error.kind() != VeltoClientError::pinMismatch) throw notReachable();
      throw;
    }
  } catch (...) {
    failure = VeltoClientError::from(std::current_exception());
  }

  if (failure) {
    if (auto* self = current(weak, deviceID, generation)) {
      self->setState(deviceID, isCancelled(*failure) ? SendState::idle() : SendState::failed(failure->description()));
      self->tasks_.erase(deviceID);
    }
    if (onFinish) onFinish(failure);
    co_return;
  }

  if (auto* self = current(weak, deviceID, generation)) {
    self->setState(deviceID, SendState::done());
    if (self->onSent) self->onSent(SentRecord{name, items});
  }
  if (onFinish) onFinish(std::nullopt);

  // A cancel during the pause ends it, and has already made the state idle.
  auto pause = runtime.sleep(doneShownFor);
  co_await std::move(pause);
  if (auto* self = current(weak, deviceID, generation)) {
    if (self->state(deviceID).kind == SendState::Kind::done) self->setState(deviceID, SendState::idle());
    self->tasks_.erase(deviceID);
  }
}

void SendController::apply(const SendEvent& event, const std::string& deviceID) {
  // Events that come after a cancel, a failure or the end change nothing.
  if (state(deviceID).isBusy()) {
    if (std::holds_alternative<SendEvent::WaitingForAcceptance>(event.value)) {
      setState(deviceID, SendState::waiting());
    } else if (std::holds_alternative<SendEvent::Accepted>(event.value)) {
      setState(deviceID, SendState::sending(0));
    } else if (const auto* progress = std::get_if<SendEvent::Progress>(&event.value)) {
      const double fraction = progress->total <= 0 ? 1.0
                                                   : std::min(1.0, static_cast<double>(progress->sent) /
                                                                       static_cast<double>(progress->total));
      setState(deviceID, SendState::sending(fraction));
    }
  }
  if (onEvent) onEvent(deviceID, event);
}

}  // namespace velto
