// The clipboard sync end to end: the X clipboard of an Xvfb display with xclip as the other
// program, our receiver and peers over loopback TLS.

// Before any Qt header: Qt's "emit" macro would otherwise empty the runtime's Signal::emit.
#include "LoopbackSync.hpp"

#include <random>

#include <QUrl>

#include "QtTestRun.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/qt/PlatformClipboard.hpp"

namespace velto {
namespace {

class ClipboardSyncX11 : public LoopbackSync {
 protected:
  std::unique_ptr<Clipboard> makeClipboard() override { return std::make_unique<PlatformClipboard>(); }

  // An X selection belongs to a running program, and -quiet keeps xclip in the foreground. The
  // caller must therefore hold on to the returned process for as long as the copy is to be pasted.
  std::unique_ptr<testing::ChildProcess> copyWithXclip(const std::string& target, const std::string& content) {
    // The counter gives every copy a file of its own (copy-1, copy-2), so a later copy does not
    // overwrite the input of an earlier one.
    const auto file = root() / ("copy-" + std::to_string(++copies));
    std::ofstream(file, std::ios::binary) << content;
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
        /*quiet=*/true);
  }
  // When our clipboard owns the selection, xclip gets its data from this very process. Events have
  // to be served while it runs; simply waiting for it would leave both sides stuck.
  std::string paste(const std::string& target) {
    return testing::runServingEvents({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
  }

  int copies = 0;
};

TEST_F(ClipboardSyncX11, ACopyInAnotherProgramReachesThePeer) {
  auto peer = startPeer({"--clipboard"});
  pairWith(peer);
  sync->start();
  auto owner = copyWithXclip("UTF8_STRING", "copied in xclip");
  // The log line appears once the peer has answered, so the item must be ours by the time it is
  // checked.
  EXPECT_TRUE(pumpUntil([&] { return log.contains("sent to Peer"); }, 60s)) << "pushed and applied by the peer";
  ASSERT_TRUE(sync->mine());
  EXPECT_EQ(sync->mine()->reps.front().text, "copied in xclip");
}

TEST_F(ClipboardSyncX11, APulledFileIsPastedAsAFileListAndItsCacheGoesWithIt) {
  const auto offered = root() / "offered report.txt";
  std::ofstream(offered, std::ios::binary) << "the peer's file\n";
  auto peer = startPeer({"--clipboard-file", offered.string()});
  pairWith(peer);
  sync->start();  // watching starts with a pull
  // Turns true when the pulled item has been written, which has to happen before xclip can paste
  // it.
  ASSERT_TRUE(pumpUntil([&] { return clipboard->holdsOwnWrite(); }, 60s));

  const auto list = paste("x-special/gnome-copied-files");
  ASSERT_TRUE(list.starts_with("copy\nfile://")) << list;
  const auto uris = paste("text/uri-list");
  // The list ends its lines with CR LF, which trimmed() takes off, and the space in the file name
  // travels as %20, which fromEncoded turns back.
  const auto file = QUrl::fromEncoded(QByteArray::fromStdString(uris).trimmed()).toLocalFile().toStdString();
  EXPECT_EQ(readFile(file), "the peer's file\n");
  EXPECT_EQ(std::filesystem::path(file).filename(), "offered report.txt");
  // The added slash keeps a neighbouring folder whose name merely begins like the cache folder
  // from passing.
  EXPECT_TRUE(file.starts_with(sync->cacheFolder().string() + "/"));

  // Once another program owns the clipboard the pulled file can no longer be pasted, and its
  // cached copy is removed.
  auto owner = copyWithXclip("UTF8_STRING", "something else");
  EXPECT_TRUE(pumpUntil([&] { return std::filesystem::is_empty(sync->cacheFolder()); }, 30s));
}

TEST_F(ClipboardSyncX11, ALazyImageIsFetchedOnceForTwoPastes) {
  // A peer in this process that pushes an image it serves on demand.
  const auto peerIdentity = DeviceIdentity::generate(Date::now());
  auto peerKnown = std::make_shared<KnownDevicesStore>();
  // Each side lists the token it issued itself first, so the two tokens stand here as they do in
  // addDevice below, seen from the other end. The push has to present the one that we issued.
  peerKnown->upsert(KnownDevice(core->identity().id, "Test Laptop", DevicePlatform::macos, "issued-by-peer",
                                "issued-by-us", std::nullopt, false, Date::now()));
  std::string image(3'000'000, '\0');
  // A fixed seed gives the same bytes in every run. They form no real PNG, so the comparison below
  // holds only if the image is passed on without being decoded.
  std::mt19937 random(7);
  for (auto& byte : image) byte = static_cast<char>(random());
  const ClipboardItem item(Ascii::lowercase(VeltoCrypto::randomUUID()), peerIdentity.id,
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
                           {ClipRep::makeLazyImage("image/png", static_cast<std::int64_t>(image.size()), "i0")});
  // Atomic because the peer's server counts in its own event loop while the test reads the number.
  auto fetches = std::make_shared<std::atomic<int>>(0);
  ClipboardHooks peerClipboard;
  peerClipboard.isSharing = [](const KnownDevice&) { return true; };
  peerClipboard.lazyRep = [item, image, fetches](std::string itemID, std::string rep, KnownDevice,
                                                  Reply<std::optional<LazyRepSource>> reply) {
    // Counted before the ids are checked, so a request for a wrong part would show in the total
    // too.
    ++*fetches;
    if (itemID != item.id || rep != "i0") return reply(std::nullopt);
    reply(LazyRepSource::data(Bytes(image.begin(), image.end())));
  };
  ReceiverHooks peerHooks;
  peerHooks.clipboard = peerClipboard;
  EventLoopGroup peerLoop{1};
  auto peerServer = VeltoServer::create(peerLoop, peerIdentity, peerKnown,
                                        [] { return ReceiveSettings::defaults("Lazy Peer"); }, std::move(peerHooks),
                                        root() / "peer-incoming");
  // Port 0 lets the system pick a free port, and start() returns the one chosen. The device can
  // therefore be added only after the server has started.
  const HostPort peerAt{"127.0.0.1", peerServer->start(0, "127.0.0.1")};
  addDevice(peerIdentity.id, "Lazy Peer", "issued-by-us", "issued-by-peer", peerAt);
  sync->start();

  auto pusher = std::make_shared<VeltoClient>(runtime, LocalPeer{peerIdentity.id, "Lazy Peer"});
  const HostPort ourAddress{"127.0.0.1", port};
  const auto ourID = core->identity().id;
  // A push that throws does not reach co_return, so true means that our receiver accepted it.
  const auto pushed = run<bool>([pusher, item, ourAddress, ourID]() -> asio::awaitable<bool> {
    auto pushing = pusher->pushClipboard(item, ourAddress, ourID, "issued-by-us");
    co_await std::move(pushing);
    co_return true;
  });
  ASSERT_TRUE(pushed.value_or(false));
  ASSERT_TRUE(pumpUntil([&] { return clipboard->holdsOwnWrite(); }));
  EXPECT_EQ(sync->lastReceived().get()->deviceName, "Lazy Peer");
  // The push carried just the promise; the three million bytes stay with the peer until a program
  // pastes.
  EXPECT_EQ(*fetches, 0);

  // Compared inside EXPECT_TRUE so that a mismatch does not print both images.
  EXPECT_TRUE(paste("image/png") == image) << "pasted byte for byte";
  EXPECT_TRUE(paste("image/png") == image);
  EXPECT_EQ(*fetches, 1);
  peerServer->stop();
}

}  // namespace
}  // namespace velto
