/*
 * Makes a small, settled set of models for the gallery to draw. The constructor builds the core
 * over an in-process network, adds known devices, announces others, then starts a send and feeds
 * receiver events straight into the receiver's hooks. Handlers run only inside `runUntil`, which
 * the constructor calls twice, so the models stand still once it returns. The accessors hand out
 * parts of that one world, and `removeFiles` clears its temporary folder.
 */
#include "World.hpp"

#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <asio/io_context.hpp>

#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "platform/SecretStore.hpp"
#include "platform/UserDefaults.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"

namespace velto::gallery {

// Declared in the order they are made; the context last to go.
struct World::Parts {
  asio::io_context context;
  ManualClock clock;
  BlockingPool pool;
  // Takes the executor, clock and pool declared above it, so it must stay below them. The network,
  // core, sender and receiver build on it in turn.
  Runtime runtime{context.get_executor(), clock, pool};
  QTemporaryDir folder;
  InProcessDiscovery network{runtime};
  std::unique_ptr<VeltoCore> core;
  std::unique_ptr<SendController> sender;
  std::unique_ptr<ReceiverModel> receiver;
  std::shared_ptr<ReplyState<PairDecision>> pairing = std::make_shared<ReplyState<PairDecision>>();

  // Runs the executor until `done` holds, also waiting for the blocking pool's work.
  template <class Done>
  void runUntil(Done done) {
    // Measured on the real steady clock, since nothing here moves the world's own `clock`. After
    // 30 seconds the throw leaves the constructor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("velto-gallery: the world did not settle");
      // A context that ran out of work counts as stopped and would run nothing more without this
      // restart. The short wait below then lets results from the pool arrive before `done` is
      // asked again.
      context.restart();
      context.run_one_for(std::chrono::milliseconds(20));
    }
    // Runs whatever is already queued, without waiting for more, so that no ready handler is left
    // behind when the condition first holds.
    context.restart();
    context.poll();
  }

  // Puts a service on the network as a peer would announce itself. The endpoint comes from the
  // name, the identity from the `id` entry.
  void announce(const std::string& id, const std::string& name, DevicePlatform platform) {
    Bytes txt;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"v", "2"},
                                     {"id", id},
                                     {"n", name},
                                     {"p", std::string(rawValue(platform))}}) {
      TXTRecord::append(txt, key, value);
    }
    network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint(name), txt, {}});
  }
};

namespace {

// Repeats one letter 64 times, so 'c' gives the same id to a known device and to its announcement.
std::string idOf(char c) { return std::string(64, c); }

KnownDevice paired(char id, const std::string& name, DevicePlatform platform, double addedAt, bool blocked = false) {
  return KnownDevice(idOf(id), name, platform, "issued", "peer", std::nullopt, blocked, Date{addedAt});
}

}  // namespace

namespace {

// Never destroyed: the views drawn from it may outlive main's objects, and the logging that
// the hub's end would do may be gone by then.
World* made = nullptr;

}  // namespace

// `made` is set only after the constructor has finished, so if that throws, the next call starts
// over with a new world.
World& World::shared() {
  if (!made) made = new World;
  return *made;
}

// The world is never deleted, so the folder's destructor never runs and the removal has to be
// asked for.
void World::removeFiles() {
  if (made) made->parts_->folder.remove();
}

World::World() : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  const std::filesystem::path folder = p.folder.path().toStdString();
  p.core = std::make_unique<VeltoCore>(
      p.runtime, p.network,
      VeltoCore::Stores{std::make_shared<MemorySecretStore>(), std::make_shared<KnownDevicesStore>(),
                        std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(folder / "settings.json"),
                                                        "Studio Linux")});
  p.sender = std::make_unique<SendController>(*p.core);
  ReceiverModel::Options options;
  options.defaults = std::make_shared<UserDefaults>(folder / "standard.json");
  p.receiver = std::make_unique<ReceiverModel>(*p.core, options);

  KnownDevice kitchen = paired('c', "MacBook Air", DevicePlatform::macos, 1);
  // The announcement below still says "MacBook Air", so this device has a local name that differs
  // from its own.
  kitchen.localName = "Kitchen laptop";
  p.core->addDevice(kitchen);
  p.core->addDevice(paired('a', "Anna's iPhone", DevicePlatform::ios, 2));
  p.core->addDevice(paired('b', "Office PC", DevicePlatform::windows, 3));
  p.core->addDevice(paired('d', "Blocked tablet", DevicePlatform::android, 4, true));
  p.announce(idOf('c'), "MacBook Air", DevicePlatform::macos);
  p.announce(idOf('d'), "Blocked tablet", DevicePlatform::android);
  p.announce(idOf('e'), "Pixel 8", DevicePlatform::android);
  p.announce(idOf('f'), "Studio iMac", DevicePlatform::macos);
  p.core->browser().hold();
  // Four are expected because c, d, e and f are announced. The known devices a and b are not, so
  // they stay away.
  p.runUntil([&] { return p.core->storeWritesDone() && p.core->browser().devices.get().size() == 4; });

  // Nothing answers for the Pixel: its send stays where it begins.
  p.sender->send({OutgoingItem::makeText("hello")}, idOf('e'), "Pixel 8");

  auto hooks = p.receiver->makeHooks();
  hooks.decidePairing(PairPrompt{"pairing", idOf('e'), "Pixel 8", "android", "4821", false}, Reply<PairDecision>(p.pairing), nullptr);
  const RemoteSender from{idOf('a'), "Anna's iPhone", DevicePlatform::ios, std::nullopt};
  // The acceptance goes in before the progress, which refers to this transfer and to its file
  // "photo" by id.
  hooks.onEvent(ReceiverEvent{ReceiverEvent::TransferAccepted{
      TransferInfo{"transfer", from, {OfferItem::makeFile("photo", "Holiday.jpg", 3'000'000, "image/jpeg")}}}});
  // 1,260,000 of the offered 3,000,000 bytes, so the transfer stands at 42 percent.
  hooks.onEvent(ReceiverEvent{ReceiverEvent::FileProgress{"transfer", "photo", 1'260'000, 0}});
  // The hooks' effects show in the models only after the executor has run, so this waits for both
  // the prompt and the first received bytes.
  p.runUntil([&] {
    const auto incoming = p.receiver->incoming().get();
    const auto transfer = incoming.find("transfer");
    return !p.receiver->pairPrompts().get().empty() && transfer != incoming.end() && !transfer->second.received.empty();
  });
}

Runtime World::runtime() const { return parts_->runtime; }
VeltoCore& World::core() { return *parts_->core; }
SendController& World::sender() { return *parts_->sender; }
ReceiverModel& World::receiver() { return *parts_->receiver; }

}  // namespace velto::gallery
