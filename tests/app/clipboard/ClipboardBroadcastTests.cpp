// Pushing copies to the paired devices, the address cache and pulling their items.

#include "SyncFixture.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::SyncFixture;

// The copies here run on a simulated clock: a tick notices the change, the copy settles, and the
// push lands in core.peers, where the tests read it back. Pulls leave their trace in
// core.peers.reads and address look-ups in core.lookUps.
class ClipboardBroadcast : public SyncFixture {
 protected:
  // One second is enough for a whole round: at worst 0.5 s until the next tick plus 0.3 s of
  // settling, so a push is out after 0.8 s. A shorter advance could leave the copy pending when
  // the next one replaces it.
  void copyAndSettle(const QString& text) {
    copyText(text);
    main.advance(1s);
  }
};

// Two checks hold a copy back: equality with the current item, which has no time limit, and a
// recent sighting of the same content, which expires. The "hello" at 32 s matched the current item
// and does not hold back the one at 34 s, after "other" has taken its place.
TEST_F(ClipboardBroadcast, TheSameCopyIsSentOnceUntilItLeavesTheWindow) {
  core.addDevice("Phone");
  start();
  copyAndSettle("hello");
  copyAndSettle("hello");
  main.advance(30s);
  copyAndSettle("hello");  // still the current item, however late
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"hello"});
  EXPECT_TRUE(log.contains("same as current, not sent"));
  EXPECT_TRUE(log.contains("sending 1 reps to 1 devices"));
  EXPECT_TRUE(log.contains("sent to Phone"));

  copyAndSettle("other");
  copyAndSettle("hello");  // its last sighting is long past
  copyAndSettle("other");  // seen a second ago
  main.advance(6s);
  copyAndSettle("other");
  EXPECT_EQ(pushedTexts(), (std::vector<std::string>{"hello", "other", "hello", "other"}));
}

TEST_F(ClipboardBroadcast, ACaptureRightAfterABroadcastWaitsAndANewChangeCancelsIt) {
  core.addDevice("Phone");
  start();
  main.advance(500ms);  // right after a tick
  copyText("a");
  // Calling this directly skips the tick and the settling, so "a" goes out at 0.5 s and "b" has to
  // wait until 0.8 s.
  sync->captureAndSend();
  copyText("b");
  sync->captureAndSend();  // 0 s after "a": held back for 0.3 s
  main.runUntilIdle();
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"a"});
  main.advance(400ms);
  EXPECT_EQ(pushedTexts(), (std::vector<std::string>{"a", "b"}));

  // Held back just before a tick that sees a newer change: the wait is cancelled, and the
  // copy is not recorded as sent either, so copied again later it goes out.
  main.advance(850ms);  // 1.75 s: the next tick comes at 2.0 s
  copyText("c");
  sync->captureAndSend();
  copyText("d");
  sync->captureAndSend();
  copyText("e");
  // "c" leaves at once, since the last broadcast was at 0.8 s. "d" would be due at 2.05 s, but the
  // tick at 2.0 s finds "e" and drops it.
  main.advance(2s);
  EXPECT_EQ(pushedTexts(), (std::vector<std::string>{"a", "b", "c", "e"}));
  copyAndSettle("d");
  EXPECT_EQ(pushedTexts().back(), "d");
}

// The limit applies to the encoded body, so parts that each pass their own limit can still add up
// to too much. A refused item does not become the current one either, which is why mine() stays
// empty.
TEST_F(ClipboardBroadcast, AnItemOverTheBodyLimitIsNotSentAndTheNoticeShowsOnce) {
  core.addDevice("Phone");
  start();
  // Control characters take six bytes each in JSON: text and HTML at their limit and a long
  // link make more than 14 MB.
  const QString controls(static_cast<qsizetype>(Velto::maxClipboardText), QChar(1));
  // The differing last byte makes the second copy new content, so it reaches the size check as
  // well instead of passing for a repeat of the first.
  for (const char* tail : {"a", "b"}) {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(controls);
    mime->setHtml(controls);
    mime->setData("text/uri-list", "https://example.com/" + QByteArray(2'500'000, 'x') + tail + "\r\n");
    clipboard.simulateCopy(std::move(mime));
    main.advance(1s);
  }
  EXPECT_TRUE(core.peers.pushes.empty());
  EXPECT_EQ(notices, std::vector<std::string>{MacClipboardSync::bodyTooBigNotice});
  EXPECT_FALSE(sync->mine());
}

// A device with no explicit choice counts as allowed; only an explicit false keeps it out. The
// iPhone is pushed to but not pulled from, and its address comes from a live look-up with a 2 s
// limit.
TEST_F(ClipboardBroadcast, TargetsAreTheDevicesThatShareTheClipboardAndIPhonesAreNotPulled) {
  auto& allowed = core.addDevice("Allowed");
  auto& refused = core.addDevice("Refused");
  refused.clipboardAllowed = false;
  auto& explicitlyAllowed = core.addDevice("Explicit");
  explicitlyAllowed.clipboardAllowed = true;
  auto& phone = core.addDevice("iPhone", DevicePlatform::ios);
  const auto allowedID = allowed.id, explicitID = explicitlyAllowed.id, phoneID = phone.id;
  start();
  std::vector<std::string> pulled;
  for (const auto& [id, at] : core.peers.reads) pulled.push_back(id);
  EXPECT_EQ(pulled, (std::vector<std::string>{allowedID, explicitID}));

  copyAndSettle("to everyone");
  std::vector<std::string> pushed;
  for (const auto& push : core.peers.pushes) pushed.push_back(push.deviceID);
  // Both lists are sorted because the order of pushes to different devices is not part of the
  // contract, whereas the pulls above are compared in list order.
  std::sort(pushed.begin(), pushed.end());
  std::vector<std::string> expected{allowedID, explicitID, phoneID};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pushed, expected);
  ASSERT_EQ(core.liveLookUps.size(), 1u);
  EXPECT_EQ(core.liveLookUps[0], std::make_pair(phoneID, std::chrono::milliseconds(2s)));

  // Nobody to send to: the copy still becomes this device's current item.
  core.devices.clear();
  copyAndSettle("alone");
  EXPECT_TRUE(log.contains("sending 1 reps to 0 devices"));
  ASSERT_TRUE(sync->mine());
  EXPECT_EQ(sync->mine()->reps.front().text, "alone");
}

// An unsupported answer to a push takes the device out of both pushing and pulling, without a "not
// sent" line in the log. The fake records a push even when it answers with an error, so "one" is
// listed and the skipped "two" is not.
TEST_F(ClipboardBroadcast, ADeviceWithoutClipboardRoutesIsLeftOutForTenMinutesOrUntilItReappears) {
  auto& old = core.addDevice("Old");
  const auto id = old.id;
  start();
  core.peers.pushErrors[id] = {VeltoClientError(VeltoClientError::unsupported)};
  copyAndSettle("one");
  EXPECT_FALSE(log.contains("not sent to Old"));
  copyAndSettle("two");
  sync->refresh();  // off and on again keeps it out
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = false; });
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = true; });
  main.runUntilIdle();
  // The single read is the one from start(); neither refresh() nor switching sync back on adds
  // another.
  EXPECT_EQ(core.peers.reads.size(), 1u) << "not pulled from either";
  EXPECT_EQ(pushedTexts(id), std::vector<std::string>{"one"});

  main.advance(10min);
  copyAndSettle("three");
  EXPECT_EQ(pushedTexts(id), (std::vector<std::string>{"one", "three"}));

  core.peers.pushErrors[id] = {VeltoClientError(VeltoClientError::unsupported)};
  copyAndSettle("four");
  // Being seen nearby ends the exclusion at once, so "five" is tried without the ten minutes
  // passing.
  core.showNearby({id});
  copyAndSettle("five");
  EXPECT_EQ(pushedTexts(id), (std::vector<std::string>{"one", "three", "four", "five"}));
}

TEST_F(ClipboardBroadcast, CachedAddressesAreReusedAndRetriedOnceWhenTheyMayBeStale) {
  auto& laptop = core.addDevice("Laptop");
  const auto id = laptop.id;
  start();  // the pull looks the address up and caches it
  ASSERT_EQ(core.lookUps.size(), 1u);
  copyAndSettle("cached");
  EXPECT_EQ(core.lookUps.size(), 1u);

  struct Case {
    VeltoClientError error;
    bool retried;
  };
  // Errors that a changed address could explain lead to one new look-up and a second push. An
  // answer such as notSyncing came from the device itself, so it is final. The log keeps earlier
  // lines, so the cases that log a failure have to come last.
  const std::vector<Case> cases{{VeltoClientError(VeltoClientError::timedOut), true},
                                {VeltoClientError::makeTransport("Connection refused"), true},
                                {VeltoClientError(VeltoClientError::pinMismatch), true},
                                {VeltoClientError(VeltoClientError::notSyncing), false},
                                {VeltoClientError(VeltoClientError::stale), false}};
  int n = 0;
  for (const auto& [error, retried] : cases) {
    const auto lookUps = core.lookUps.size();
    const auto pushes = core.peers.pushes.size();
    // Each round moves the device to a new address while the cache still holds the previous one,
    // so the host of the last push shows whether the fresh look-up was used. Only one error is
    // queued, which lets the second push succeed.
    core.addresses[id] = HostPort{"10.0.9." + std::to_string(++n), 48217};
    core.peers.pushErrors[id] = {error};
    copyAndSettle(QString("copy %1").arg(n));
    EXPECT_EQ(core.lookUps.size() - lookUps, retried ? 1u : 0u) << error.description();
    EXPECT_EQ(core.peers.pushes.size() - pushes, retried ? 2u : 1u) << error.description();
    if (retried) {
      EXPECT_EQ(core.peers.pushes.back().at.host, "10.0.9." + std::to_string(n));
    }
    EXPECT_EQ(log.contains("not sent to Laptop"), !retried) << error.description();
  }
  // A fresh look-up that fails as well is final.
  core.addresses.erase(id);
  core.peers.pushErrors[id] = {VeltoClientError(VeltoClientError::timedOut)};
  const auto pushes = core.peers.pushes.size();
  copyAndSettle("gone");
  EXPECT_EQ(core.peers.pushes.size() - pushes, 1u);
  EXPECT_TRUE(log.contains("not sent to Laptop: not reachable"));

  // Entries live 600 s.
  core.addresses[id] = HostPort{"10.0.8.1", 48217};
  copyAndSettle("new address");
  // Counted after the copy above has refilled the cache, so the one further look-up can only come
  // from the entry expiring.
  const auto lookUps = core.lookUps.size();
  main.advance(600s);
  copyAndSettle("after ten minutes");
  EXPECT_EQ(core.lookUps.size(), lookUps + 1);
}

// All devices are asked, and one without an item or with an error does not stop the others. First
// and Second carry the same time, so position in the list decides between them.
TEST_F(ClipboardBroadcast, ThePullAppliesTheNewestItemAndTheFirstListedOfEqualOnes) {
  auto& first = core.addDevice("First");
  auto& second = core.addDevice("Second");
  auto& silent = core.addDevice("Silent");
  auto& failing = core.addDevice("Failing");
  core.peers.currentItems[first.id] = peerItem(first, wall - 1000, {ClipRep::makeText("from first")});
  core.peers.currentItems[second.id] = peerItem(second, wall - 1000, {ClipRep::makeText("from second")});
  core.peers.currentItems[silent.id] = std::nullopt;
  core.peers.readErrors[failing.id] = {VeltoClientError(VeltoClientError::unsupported)};
  start();
  EXPECT_TRUE(main.runUntil([&] { return clipboardText() == "from first"; }));
  EXPECT_TRUE(notifications.empty()) << "pulled items are not announced";
  EXPECT_FALSE(sync->lastReceived().get());
  copyAndSettle("local");
  EXPECT_EQ(pushedTexts(failing.id), std::vector<std::string>{"local"}) << "a 404 on a pull excludes nothing";

  // A newer one wins wherever it is in the list.
  core.peers.currentItems[second.id] = peerItem(second, wall + 500, {ClipRep::makeText("newer from second")});
  // Pausing and resuming starts another pull. First still offers its older item ahead of Second,
  // so here the time has to outweigh the position.
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = true; });
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = false; });
  EXPECT_TRUE(main.runUntil([&] { return clipboardText() == "newer from second"; }));
}

// The pull must compare a peer's item with the time of the local copy, even one made while sync
// was off. Counted from the start, the peer's item is from 30 s and the local copy from 60 s, so
// the local one stays; judged by the start time alone, the peer would win.
TEST_F(ClipboardBroadcast, ThePullKeepsACopyMadeHereAfterThePeersItem) {
  auto& peer = core.addDevice("Peer");
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = false; });
  start();
  main.advance(3s);
  wall += 60'000;
  copyText("copied while sync was off");
  main.advance(4s);  // seen while stopped
  core.peers.currentItems[peer.id] = peerItem(peer, wall - 30'000, {ClipRep::makeText("older from peer")});
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = true; });
  main.advance(1s);
  // Starting with sync off pulls nothing, so the one read comes from switching it on.
  EXPECT_EQ(core.peers.reads.size(), 1u);
  EXPECT_EQ(clipboardText(), "copied while sync was off");

  core.peers.currentItems[peer.id] = peerItem(peer, wall + 1000, {ClipRep::makeText("newer from peer")});
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = true; });
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = false; });
  EXPECT_TRUE(main.runUntil([&] { return clipboardText() == "newer from peer"; }));
}

}  // namespace
}  // namespace velto
