// The clipboard sync end to end in a Wayland session: a headless sway with XWayland, Wayland
// programs (wl-copy, wl-paste) as the user's, our receiver and velto-peer over loopback TLS.
// The application's windows are X11 ones; the clipboard goes through data-control whatever
// window has the focus.

// Before any Qt header: Qt's "emit" macro would otherwise empty the runtime's Signal::emit.
#include "LoopbackSync.hpp"

#include <algorithm>

#include "QtTestRun.hpp"
#include "SwayDesktop.hpp"
#include "platform/qt/DesktopClipboard.hpp"
#include "platform/qt/PlatformClipboard.hpp"
#include "platform/qt/WaylandClipboard.hpp"

namespace velto {
namespace {

class ClipboardSyncWayland : public LoopbackSync {
 protected:
  std::unique_ptr<Clipboard> makeClipboard() override { return DesktopClipboard::make(MacClipboardSync::neverSync()); }

  std::unique_ptr<testing::ChildProcess> focus(const std::vector<std::string>& window, const std::string& name) {
    auto program = std::make_unique<testing::ChildProcess>(window, /*quiet=*/true);
    EXPECT_TRUE(testing::testSway().waitForFocus(name)) << name << " has the focus";
    return program;
  }

  // A copy in a Wayland program reaches the peer, and the peer's push is pasted in one.
  void bothWays(const std::string& text) {
    ASSERT_NE(dynamic_cast<WaylandClipboard*>(clipboard.get()), nullptr) << "data-control, not XWayland";
    auto peer = startPeer({"--clipboard"});
    pairWith(peer);
    sync->start();

    testing::ChildProcess copy({"wl-copy", "--foreground", "--", "copied in wl-copy: " + text}, /*quiet=*/true);
    ASSERT_TRUE(pumpUntil([&] { return log.contains("sent to Peer"); }, 60s)) << "pushed and applied by the peer";
    ASSERT_TRUE(sync->mine());
    EXPECT_EQ(sync->mine()->reps.front().text, "copied in wl-copy: " + text);

    testing::ChildProcess push(peerCommand({"clip", "push", "--to", "127.0.0.1:" + std::to_string(port), "--id",
                                            core->identity().id, "--text", "pushed by the peer: " + text}));
    ASSERT_TRUE(pumpUntil([&] { return clipboard->holdsOwnWrite(); }, 60s)) << "the push is on the clipboard";
    EXPECT_EQ(testing::runServingEvents({"wl-paste", "--no-newline"}).output, "pushed by the peer: " + text);
    EXPECT_EQ(sync->lastReceived().get()->deviceName, "Peer");
  }
};

TEST_F(ClipboardSyncWayland, BothWaysWhileAWaylandWindowHasTheFocus) {
  auto window = focus({"wev"}, "wev");
  bothWays("Wayland focused");
}

TEST_F(ClipboardSyncWayland, BothWaysWhileAnX11WindowHasTheFocus) {
  auto window = focus({"xmessage", "-name", "xfocus", "an X11 window"}, "Xmessage");
  bothWays("X11 focused");
}

// Where the compositor offers no data-control the clipboard goes through XWayland, and a
// compositor that withholds a Wayland program's copy from X11 programs while a Wayland window
// has the focus is said to do so, once.
class ClipboardSyncXWayland : public ClipboardSyncWayland {
 protected:
  std::unique_ptr<Clipboard> makeClipboard() override { return std::make_unique<PlatformClipboard>(); }
  std::ptrdiff_t said(std::string_view text) const {
    const auto all = log.messages();
    return std::count_if(all.begin(), all.end(), [text](const auto& line) { return line.find(text) != line.npos; });
  }
};

TEST_F(ClipboardSyncXWayland, AWithheldCopyIsToldOnceOnTheNoticeLine) {
  std::vector<std::string> notices;
  sync->onNotice = [&](const std::string& notice) { notices.push_back(notice); };
  // The compositor bridges to X11 once an X11 window has had the focus.
  auto x11Window = focus({"xmessage", "-name", "xfocus", "an X11 window"}, "Xmessage");
  auto window = focus({"wev"}, "wev");
  sync->start();
  for (const char* text : {"first withheld copy", "second withheld copy"}) {
    const auto before = said("change not synced");
    testing::ChildProcess copy({"wl-copy", "--foreground", "--", text}, /*quiet=*/true);
    ASSERT_TRUE(pumpUntil([&] { return said("change not synced") > before; }, 30s)) << text;
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front(), "This desktop does not let Velto see the clipboard…");
  EXPECT_EQ(said("the desktop refuses Velto the clipboard"), 1);
  EXPECT_FALSE(sync->mine());
}

}  // namespace
}  // namespace velto
