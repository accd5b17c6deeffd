#include "core/ReceiverModel.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>
#include <system_error>

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "client/VeltoClientError.hpp"
#include "kit/Json.hpp"
#include "kit/Text.hpp"
#include "platform/Folders.hpp"
#include "runtime/Loggers.hpp"
#include "runtime/PostingExecutor.hpp"

namespace velto {
namespace {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// What the model answers on its own (the receiver stopped waiting, the model is gone).
constexpr OfferDecision offerRefusal = OfferDecision::decline;
constexpr PairDecision pairRefusal{false, true};

// A receiver that a start made: a running one keeps itself alive until it is stopped, so one
// that the model did not take over (it went meanwhile, or the start's end never reached it)
// is stopped when the last copy of the start's result goes.
struct StartedServer {
  ~StartedServer() {
    if (server && !taken) server->stop();
  }
  std::shared_ptr<VeltoServer> server;
  std::atomic<bool> taken = false;  // copies of the result may go on the pool after the model took it
};

// What a start of the receiver gives back from the pool.
struct Started {
  std::shared_ptr<InstanceFolder> folder;
  std::shared_ptr<StartedServer> server = std::make_shared<StartedServer>();
  std::int64_t port = 0;
};

// Whether a question comes from a paired device that showed its token, and the device as the
// question names it.
bool isPaired(const SharedOfferPrompt& prompt) { return prompt->sender.isKnown(); }
bool isPaired(const PairPrompt&) { return false; }
const std::string& senderOf(const SharedOfferPrompt& prompt) { return prompt->sender.id; }
const std::string& senderOf(const PairPrompt& prompt) { return prompt.peerID; }
// An asker as the bounds count it: a paired device by its id, anyone else by its host within
// its network.
ShareHolder holderOf(const ReceiverHooks::Asker& asker) {
  if (asker.paired) return ShareHolder::device(asker.key);
  return {"host " + asker.key, "host " + (asker.network.empty() ? asker.key : asker.network)};
}
const std::string& idOf(const SharedOfferPrompt& prompt) { return prompt->id; }
const std::string& idOf(const PairPrompt& prompt) { return prompt.id; }

void removeOffer(Observable<std::vector<SharedOfferPrompt>>& offers, const std::string& id) {
  offers.update([&](auto& list) { std::erase_if(list, [&](const SharedOfferPrompt& p) { return p->id == id; }); });
}

// Received files come many a second; their recent items reach the disk together.
constexpr std::chrono::milliseconds recentsSettle(500);

}  // namespace

ReceiverModel::ReceiverModel(VeltoCore& core, Options options)
    : core_(core),
      options_(std::move(options)),
      defaults_(options_.defaults ? options_.defaults : UserDefaults::standard()),
      recentsWrites_(core.runtime().pool(), recentsSettle),
      advertiser_(core.discovery()),
      savesExecutor_(PostingExecutor(savesContext_, std::make_shared<const PostingExecutor::Post>([this](auto save) {
                                       saves_.submit([save = std::move(save)](std::stop_token) { save(); });
                                     }))),
      self_(std::make_shared<ReceiverModel*>(this)) {
  saveFile = ReceiverHooks::saveInto([] { return Folders::downloads(); }, savesExecutor_);
  // The daemon takes a registration a turn or more after it is asked for.
  advertiserState_ = advertiser_.isAdvertising.subscribe([this](bool on) { isAdvertising_.set(on); });
  loadRecents();
}

ReceiverModel::ReceiverModel(VeltoCore& core) : ReceiverModel(core, Options{}) {}

ReceiverModel::~ReceiverModel() {
  self_.reset();
  startAbandoned_.request_stop();
  readvertise_.cancel();
  for (const auto& task : addDeviceLookUps_) task.cancel();
  refuseEveryQuestion();
  if (server_) server_->stop();
  advertiser_.stop();
}

std::shared_ptr<OutgoingPairing> ReceiverModel::takePendingPairing() {
  auto pairing = pendingPairing_.get();
  pendingPairing_.set(nullptr);
  return pairing;
}

void ReceiverModel::saveInto(std::filesystem::path folder) {
  saveFile = ReceiverHooks::saveInto(std::move(folder), savesExecutor_);
}

// --- Running ---

asio::awaitable<void> ReceiverModel::start() {
  if (server_ || starting_) {
    advertiseIfNeeded();
    co_return;
  }
  starting_ = true;
  const std::weak_ptr<ReceiverModel*> weak = self_;
  if (!loops_) loops_ = std::make_shared<EventLoopGroup>(options_.eventLoopThreads);
  // Read afresh from the store at each request: the other executable may have changed it.
  const auto store = core_.settingsStore();
  VeltoServer::SettingsFunction settings = [store] { return store->settings(); };
  // Claiming the folder removes what receivers that are gone left there: work for the pool.
  const auto job = [loops = loops_, folder = incomingFolder_, identity = core_.identity(),
                    known = core_.knownStore(), settings, hooks = makeHooks(), server = options_.server,
                    port = options_.port, host = options_.host,
                    abandoned = startAbandoned_.get_token()](std::stop_token stop) {
    Started started;
    started.folder = folder ? folder : std::make_shared<InstanceFolder>(VeltoServer::claimIncomingFolder());
    started.server->server =
        VeltoServer::create(*loops, identity, known, settings, hooks, started.folder->path(), server);
    started.port = started.server->server->start(port, host);
    if (stop.stop_requested() || abandoned.stop_requested()) throw std::system_error(asio::error::operation_aborted);
    return started;
  };

  std::optional<Started> started;
  std::string failure;
  try {
    auto starting = core_.runtime().runBlocking(job);
    started = co_await std::move(starting);
  } catch (const std::system_error& error) {
    if (isCancellation(std::current_exception())) {
      if (!weak.expired()) starting_ = false;
      throw;
    }
    failure = error.what();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (weak.expired()) co_return;  // the model went while the receiver started: `started` stops it
  starting_ = false;
  if (!started) {
    Loggers::receiver().error("cannot start the receiver: {}", failure);
    lastError_.set(std::string(startFailurePrefix) + failure);
    co_return;
  }
  incomingFolder_ = started->folder;
  started->server->taken = true;
  server_ = started->server->server;
  port_.set(started->port);
  isRunning_.set(true);
  lastError_.set(std::nullopt);
  advertiseIfNeeded();
}

asio::awaitable<void> ReceiverModel::stopReceiver() {
  const auto server = server_;
  if (!server) co_return;
  const std::weak_ptr<ReceiverModel*> weak = self_;
  // Stopping waits for the connections to end: off the main executor, which meanwhile takes
  // the events and withdrawn questions that stopping brings.
  const auto job = [server] { server->stop(); };
  auto stopping = core_.runtime().runBlocking(job);
  co_await std::move(stopping);
  if (weak.expired()) co_return;
  if (server_ == server) server_.reset();
  isRunning_.set(false);
  port_.set(std::nullopt);
  advertiseIfNeeded();
}

void ReceiverModel::advertiseIfNeeded() {
  const auto& settings = core_.settings().get();
  Loggers::receiver().debug("advertiseIfNeeded port={} running={} receiving={}", port_.get().value_or(-1),
                            isRunning_.get(), settings.receiving);
  if (port_.get() && isRunning_.get() && settings.receiving) {
    // Withdraws the registration it holds first, so the current name and port are announced.
    advertiser_.start(settings.name, core_.identity().id, DevicePlatforms::announced, *port_.get());
    isAdvertising_.set(advertiser_.isAdvertising.get());
  } else {
    advertiser_.stop();
    isAdvertising_.set(false);
  }
}

void ReceiverModel::scheduleReadvertise() {
  readvertise_.cancel();
  const auto generation = ++readvertiseGeneration_;
  const std::weak_ptr<ReceiverModel*> weak = self_;
  const auto runtime = core_.runtime();
  readvertise_ = runtime.spawn([weak, runtime, generation]() -> asio::awaitable<void> {
    co_await runtime.sleep(readvertiseDelay);
    // A later schedule replaced this one even if its cancellation came after the sleep ended.
    const auto self = weak.lock();
    if (self && (*self)->readvertiseGeneration_ == generation) (*self)->advertiseIfNeeded();
  });
}

// --- Prompts ---

ReceiverHooks ReceiverModel::makeHooks() {
  ReceiverHooks hooks;
  const std::weak_ptr<ReceiverModel*> weak = self_;
  const auto executor = core_.runtime().executor();
  // When the receiver stops waiting (time-out, the peer went away) the question is answered at
  // once, on the thread that cancels: the receiver waits for that answer before it ends the
  // request, and must not wait for the main executor. The prompt is withdrawn there after.
  const auto withdraw = [weak, executor](const std::string& id) {
    asio::post(executor, [weak, id] {
      if (const auto self = weak.lock()) (*self)->cancelPrompt(id);
    });
  };
  // The bound that counts an asker.
  const auto boundOf = [unpaired = unpairedBound_, paired = pairedBound_](bool isPaired) {
    return isPaired ? paired : unpaired;
  };
  // The same for offers and pairings: the question joins its queue on the main executor. It
  // holds a place under the bound until it is answered (its cancel handler goes then): the one
  // the receiver took for it, else one taken here by the device the question names. One that
  // finds none is refused here, on the receiver's thread, and never reaches the queue.
  const auto askTheUser = [weak, executor, withdraw, boundOf](auto refusal, std::string_view what) {
    using Decision = decltype(refusal);
    return [weak, executor, withdraw, boundOf, refusal, what](auto prompt, Reply<Decision> reply,
                                                              std::shared_ptr<const void> place) {
      if (weak.expired()) return reply(refusal);
      const auto bound = boundOf(isPaired(prompt));
      if (!place) place = bound->take(ShareHolder::device(senderOf(prompt)), what);
      if (!place) return reply(refusal);
      // Withdrawn or timed out: its asker cools down before it may ask again.
      reply.onCancel([reply, withdraw, refusal, id = idOf(prompt), place, bound] {
        bound->endedUnanswered(place);
        reply(refusal);
        withdraw(id);
      });
      asio::post(executor, [weak, prompt = std::move(prompt), reply, refusal]() mutable {
        const auto self = weak.lock();
        if (!self) return reply(refusal);
        (*self)->enqueue(std::move(prompt), reply);
      });
    };
  };
  hooks.decideOffer = askTheUser(offerRefusal, "an offer");
  hooks.decidePairing = askTheUser(pairRefusal, "a pairing");
  // The receiver takes a place for each question once it is ready to ask: an offer read
  // whole, a pairing whose proof holds.
  hooks.mayAsk = [boundOf](const ReceiverHooks::Asker& asker, std::string_view what) {
    return boundOf(asker.paired)->take(holderOf(asker), what);
  };
  hooks.hasRoom = [boundOf](const ReceiverHooks::Asker& asker) { return boundOf(asker.paired)->hasRoom(holderOf(asker)); };
  hooks.saveFile = saveFile;
  // Queued in the order the receiver reports them, so they are applied in that order. The
  // recent items are made here, off the main executor; whatever waits when the main executor
  // comes to the queue is applied as one batch, so that a device sending texts as fast as it
  // can costs the model and its views one change per turn, not one per text.
  struct EventQueue {
    std::mutex lock;
    std::vector<PreparedEvent> events;
    bool posted = false;
  };
  const auto queue = std::make_shared<EventQueue>();
  hooks.onEvent = [weak, executor, queue](ReceiverEvent event) {
    auto prepared = PreparedEvent::of(std::move(event));
    bool post = false;
    {
      std::lock_guard guard(queue->lock);
      queue->events.push_back(std::move(prepared));
      post = !std::exchange(queue->posted, true);
    }
    if (!post) return;
    asio::post(executor, [weak, queue] {
      std::vector<PreparedEvent> batch;
      {
        std::lock_guard guard(queue->lock);
        batch.swap(queue->events);
        queue->posted = false;
      }
      if (const auto self = weak.lock()) (*self)->handle(std::move(batch));
    });
  };
  hooks.clipboard = clipboardHooks;
  return hooks;
}

// A question whose wait the receiver gave up before it got here was answered by its
// cancellation already: it is never shown. (Its withdrawal may come before or after this, and
// finds nothing to withdraw either way.)
void ReceiverModel::enqueue(SharedOfferPrompt shared, Reply<OfferDecision> reply) {
  if (reply.isCancelled()) return reply(offerRefusal);
  offerWaiters_.insert_or_assign(shared->id, reply);
  offerPrompts_.update([&](auto& list) { list.push_back(shared); });
  onOfferPrompt(*shared);
  onPromptsChanged();
}

void ReceiverModel::enqueue(PairPrompt prompt, Reply<PairDecision> reply) {
  if (reply.isCancelled()) return reply(pairRefusal);
  pairWaiters_.insert_or_assign(prompt.id, reply);
  const bool withoutAsking = core_.settings().get().knownPolicy == KnownPolicy::autoAccept;
  pairPrompts_.update([&](auto& list) { list.push_back(IncomingPair{prompt, withoutAsking}); });
  onPairPrompt(prompt);
  onPromptsChanged();
}

void ReceiverModel::decide(const OfferPrompt& prompt, OfferDecision decision) {
  const auto id = prompt.id;
  removeOffer(offerPrompts_, id);
  if (auto waiter = offerWaiters_.extract(id)) waiter.mapped()(decision);
  onPromptsChanged();
}

void ReceiverModel::decide(const IncomingPair& pair, bool accepted) {
  const auto id = pair.id();
  const PairDecision decision{accepted, pair.receiveWithoutAsking};
  pairPrompts_.update([&](auto& list) { std::erase_if(list, [&](const IncomingPair& p) { return p.id() == id; }); });
  if (auto waiter = pairWaiters_.extract(id)) waiter.mapped()(decision);
  onPromptsChanged();
}

void ReceiverModel::cancelPrompt(const std::string& id) {
  if (auto waiter = offerWaiters_.extract(id)) {
    removeOffer(offerPrompts_, id);
    waiter.mapped()(offerRefusal);
  } else if (auto pairWaiter = pairWaiters_.extract(id)) {
    pairPrompts_.update([&](auto& list) { std::erase_if(list, [&](const IncomingPair& p) { return p.id() == id; }); });
    pairWaiter.mapped()(pairRefusal);
  }
  // Else the question was answered already, or the withdrawal overtook it: its queueing sees
  // the cancelled reply and refuses it, so nothing is kept for it here.
  onPromptsChanged();
}

SharedOfferPrompt ReceiverModel::offerPrompt(const std::string& id) const {
  for (const auto& prompt : offerPrompts_.get())
    if (prompt->id == id) return prompt;
  return nullptr;
}

void ReceiverModel::setReceiveWithoutAsking(const std::string& pairPromptID, bool value) {
  pairPrompts_.update([&](auto& list) {
    for (auto& pair : list)
      if (pair.id() == pairPromptID) pair.receiveWithoutAsking = value;
  });
}

void ReceiverModel::refuseEveryQuestion() {
  for (auto& [id, reply] : offerWaiters_) reply(offerRefusal);
  for (auto& [id, reply] : pairWaiters_) reply(pairRefusal);
  offerWaiters_.clear();
  pairWaiters_.clear();
}

// --- Events ---

ReceiverModel::PreparedEvent ReceiverModel::PreparedEvent::of(ReceiverEvent event) {
  std::optional<RecentItem> recent;
  std::visit(
      Overloaded{
          [&](const ReceiverEvent::TextReceived& received) {
            recent = RecentItem::make(RecentItem::Direction::received, RecentItem::Kind::text,
                                      Text::prefixCharacters(received.text, RecentItem::receivedTextTitleLength),
                                      received.from.displayName());
            // A longer one is not kept: not copied only to be dropped.
            if (received.text.size() <= RecentItem::maxKeptBytes) recent->text = received.text;
          },
          [&](const ReceiverEvent::URLReceived& received) {
            recent = RecentItem::make(RecentItem::Direction::received, RecentItem::Kind::url,
                                      received.url.size() <= RecentItem::maxKeptBytes
                                          ? received.url
                                          : Text::preview(received.url),
                                      received.from.displayName());
            if (received.url.size() <= RecentItem::maxKeptBytes) recent->url = received.url;
          },
          [&](const ReceiverEvent::FileSaved& saved) {
            const auto& url = saved.saved.url;
            std::string title = url ? url->filename().string() : std::string();
            if (title.empty()) title = saved.item.name.value_or("");
            if (title.empty()) title = "file";
            recent = RecentItem::make(RecentItem::Direction::received,
                                      saved.saved.savedToPhotos ? RecentItem::Kind::photo : RecentItem::Kind::file,
                                      std::move(title), saved.from.displayName());
            if (url) recent->path = url->string();
            recent->size = saved.item.size;
          },
          [](const auto&) {},
      },
      event.value);
  if (recent) recent = std::move(*recent).bounded();
  return PreparedEvent{std::move(event), std::move(recent)};
}

void ReceiverModel::handle(std::vector<PreparedEvent> events) {
  // First the state, every list changed once; then the callbacks, each after its recent item
  // is in the list.
  std::vector<SharedRecentItem> added;
  auto incoming = incoming_.get();
  bool incomingChanged = false;
  std::vector<std::function<void()>> callbacks(events.size());
  for (std::size_t index = 0; index < events.size(); ++index) {
    auto& [event, recent] = events[index];
    if (recent) added.push_back(std::make_shared<const RecentItem>(std::move(*recent)));
    auto& callback = callbacks[index];
    std::visit(
        Overloaded{
            [&](const ReceiverEvent::TransferAccepted& accepted) {
              const auto& items = accepted.info.items;
              const bool holdsFile = std::any_of(
                  items.begin(), items.end(), [](const OfferItem& item) { return item.kind == OfferItemKind::file; });
              if (!holdsFile) return;
              incoming[accepted.info.id] = IncomingTransfer::make(Text::preview(accepted.info.sender.displayName()), items);
              incomingChanged = true;
            },
            [&](const ReceiverEvent::TextReceived& received) {
              callback = [this, &received] { onText(received.text, received.from); };
            },
            [&](const ReceiverEvent::URLReceived& received) {
              callback = [this, &received] { onURL(received.url, received.from); };
            },
            [&](const ReceiverEvent::FileProgress& progress) {
              const auto transfer = incoming.find(progress.transferID);
              if (transfer == incoming.end()) return;
              transfer->second.received[progress.itemID] = progress.received;
              incomingChanged = true;
            },
            [&](const ReceiverEvent::FileSaved& saved) {
              receivedFiles_.add(saved.saved.clipboardURL(), saved.transferID);
              receivedFrom_.insert_or_assign(saved.transferID, saved.from);
              callback = [this, &saved] { onFileSaved(saved.item, saved.saved, saved.from); };
            },
            [&](const ReceiverEvent::TransferFinished& finished) {
              incomingChanged = incoming.erase(finished.transferID) > 0 || incomingChanged;
              auto files = receivedFiles_.finish(finished.transferID);
              auto sender = receivedFrom_.extract(finished.transferID);
              if (sender && !files.empty())
                callback = [this, files = std::move(files), from = std::move(sender.mapped())] {
                  onFilesReceived(files, from);
                };
            },
            [&](const ReceiverEvent::TransferEnded& ended) {
              incomingChanged = incoming.erase(ended.transferID) > 0 || incomingChanged;
              receivedFiles_.end(ended.transferID);
              receivedFrom_.erase(ended.transferID);
            },
            [&](const ReceiverEvent::AddDeviceRequested& request) { requestAddDevice(request.sender); },
            [&](const ReceiverEvent::Paired&) {},
            [&](const ReceiverEvent::Unpaired&) {},
            [&](const ReceiverEvent::ActiveTransfersChanged& changed) { activeTransfers_.set(changed.count); },
        },
        event.value);
  }
  if (incomingChanged) incoming_.set(std::move(incoming));
  if (!added.empty()) insertRecents(std::move(added));
  for (std::size_t index = 0; index < events.size(); ++index) {
    if (callbacks[index]) callbacks[index]();
    // The last to see it: its callback above was the only other.
    onEvent(std::move(events[index].event));
  }
}

void ReceiverModel::requestAddDevice(const RemoteSender& sender) {
  std::erase_if(addDeviceLookUps_, [](const Task& task) { return task.isFinished(); });
  const std::weak_ptr<ReceiverModel*> weak = self_;
  addDeviceLookUps_.push_back(core_.runtime().spawn(
      [weak, &core = core_, id = sender.id, name = Text::preview(sender.displayName())]() -> asio::awaitable<void> {
        auto lookingUp = core.browser().lookUp(id, addDeviceLookUpTimeout);
        const auto device = co_await std::move(lookingUp);
        const auto self = weak.lock();
        if (!self) co_return;
        if (device)
          (*self)->pendingPairing_.set(OutgoingPairing::make(*device, core));
        else
          (*self)->notice_.set("Couldn't find " + name + " nearby to add it. Open Velto on it and add it from Nearby.");
      }));
}

// --- Recent items ---

void ReceiverModel::addRecent(RecentItem item) {
  insertRecents({std::make_shared<const RecentItem>(std::move(item).bounded())});
}

void ReceiverModel::insertRecents(std::vector<SharedRecentItem> items) {
  recents_.update([&](auto& list) {
    list.insert(list.begin(), std::make_move_iterator(items.rbegin()), std::make_move_iterator(items.rend()));
    if (list.size() > maxRecents) list.resize(maxRecents);
  });
  storeRecents();
}

void ReceiverModel::recordSent(const SentRecord& record) {
  auto kind = RecentItem::Kind::file;
  std::string title = std::to_string(record.items.size()) + " items";
  if (record.items.size() == 1) {
    const auto& only = record.items.front();
    title = only.displayName();
    if (std::holds_alternative<OutgoingItem::Text>(only.value)) kind = RecentItem::Kind::text;
    if (std::holds_alternative<OutgoingItem::Link>(only.value)) kind = RecentItem::Kind::url;
  }
  addRecent(RecentItem::make(RecentItem::Direction::sent, kind, std::move(title), record.deviceName));
}

void ReceiverModel::loadRecents() {
  const std::string key(recentsKey);
  const auto stored = defaults_->data(key);
  if (!stored) return;
  const auto value = json::parse(textOf(*stored));
  if (!value || !value->is_array()) {
    storedRecentsUnreadable_ = true;
    return;
  }
  // One item that cannot be read costs only itself; the others stay.
  std::vector<SharedRecentItem> list;
  for (const auto& element : *value) {
    RecentItem item;
    try {
      if (fromJSON(element, item)) {
        list.push_back(std::make_shared<const RecentItem>(std::move(item).bounded()));
        continue;
      }
    } catch (const std::exception&) {
    }
    storedRecentsUnreadable_ = true;
  }
  if (storedRecentsUnreadable_)
    Loggers::receiver().warn("{} of {} stored recent items could not be read", value->size() - list.size(),
                             value->size());
  recents_.set(std::move(list));
}

void ReceiverModel::storeRecents() {
  const std::string key(recentsKey);
  if (storedRecentsUnreadable_) {
    // What could not be read is kept aside, never overwritten: a later version may read it.
    if (const auto stored = defaults_->data(key)) {
      if (!defaults_->setData(std::string(unreadableRecentsKey), *stored)) return;
    }
    storedRecentsUnreadable_ = false;
  }
  // Encoded by the write itself: a burst of received files costs one encoding, off this thread,
  // of items that the list shares with it.
  recentsWrites_.write([defaults = defaults_, key, items = recents_.get()] {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(toJSON(*item));
    defaults->setData(key, bytesOf(json::encode(list)));
  });
}

}  // namespace velto
